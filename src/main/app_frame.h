#pragma once

#include "app/root_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QFrame;
class QVBoxLayout;

namespace vellora {

class InitialSyncOverlay;
class ThemeManager;

// The application's frame in the main window: the page area, the full-window overlay of the first
// sync after a sign-in, and the message strip at the bottom. It applies what the root decides
// (theme through the ThemeManager, language, title, text scale). The page area holds a placeholder
// until the navigator takes it over.
class AppFrame final
    : public QWidget
    , public RootView
{
    Q_OBJECT

public:
    AppFrame(ThemeManager &theme, QWidget *parent = nullptr);
    ~AppFrame() override;

    void applyFrame(const FrameState &state) override;
    void showMessage(const QString &text) override;

    // Where the pages go.
    QWidget *pageArea() const { return m_pageArea; }
    InitialSyncOverlay *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLanguage(AppLanguage language);
    void placeMessage();
    void setInputBlocked(bool blocked);

    ThemeManager &m_theme;
    QWidget *m_pageArea;
    InitialSyncOverlay *m_overlay;
    QFrame *m_message;
    QLabel *m_messageText;
    QPushButton *m_messageClose;
    std::optional<FrameState> m_applied;
    bool m_inputBlocked = false;
};

// Covers the whole window while the first sync after a sign-in runs: black at 35 %, a spinner in
// the accent colour, and 16 below it the text in white. Swallows every pointer event.
class InitialSyncOverlay final : public QWidget
{
    Q_OBJECT

public:
    explicit InitialSyncOverlay(QWidget *parent = nullptr);

    void setAccent(QRgb accent);
    void setReduceMotion(bool reduceMotion);
    void setLanguage(AppLanguage language);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Spinner;

    Spinner *m_spinner;
    QLabel *m_label;
};

} // namespace vellora
