#pragma once

#include "app/root_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace vellora {

class InitialSyncOverlay;
class Navigator;
class ThemeManager;

// The application's frame in the main window: the navigator with the pages, and over everything
// the full-window overlay of the first sync after a sign-in. It applies what the root decides
// (theme through the ThemeManager, language, title, text scale); messages from outside any page
// are the navigator's snack bars.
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
    QCoro::Task<std::optional<bool>> ask(RootQuestion question) override;

    // The route stack; its first page is a placeholder until the start-up gate exists.
    Navigator *navigator() const { return m_navigator; }
    InitialSyncOverlay *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setInputBlocked(bool blocked);

    ThemeManager &m_theme;
    Navigator *m_navigator;
    InitialSyncOverlay *m_overlay;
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
