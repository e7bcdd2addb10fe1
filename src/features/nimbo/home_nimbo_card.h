#pragma once

#include "features/nimbo/home_nimbo_digest.h"
#include "ui/icon_button.h"

#include <QAbstractButton>

namespace vellora {

class ClampedLabel;
class ProgressRing;

// One of the card's three counts: icon, label and number in a row, scaled down to fit its width.
class NimboCountItem final : public QWidget
{
    Q_OBJECT

public:
    NimboCountItem(MaterialIcon icon, QWidget *parent = nullptr);

    void setValues(const QString &label, qsizetype count);
    const QString &label() const { return m_label; }
    qsizetype count() const { return m_count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MaterialIcon m_icon;
    QString m_label;
    qsizetype m_count = 0;
};

// The card's round buttons (40 by 40, glyph 20) in the card's text colour; the refresh one shows
// a small progress circle instead of its glyph while busy, and is then disabled.
class HomeNimboIconButton final : public IconButton
{
    Q_OBJECT

public:
    HomeNimboIconButton(MaterialIcon glyph, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProgressRing *m_ring;
    bool m_busy = false;
};

// The home page's Nimbo card ("home-nimbo-list"): the supervisor's title, the running task or an
// idle phrase, three counts, refresh and settings buttons and the fox. A click or Enter anywhere
// but on its buttons opens the Nimbo list. Updated in place by setContent.
class HomeNimboTaskCard final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit HomeNimboTaskCard(bool chinese, QWidget *parent = nullptr);

    void setContent(const HomeNimboCardContent &content, bool chinese);
    const HomeNimboCardContent &content() const { return m_content; }

Q_SIGNALS:
    void refreshRequested();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTextColours();
    void placeButtons();

    HomeNimboCardContent m_content;
    bool m_chinese = true;
    ClampedLabel *m_title;
    ClampedLabel *m_subtitle;
    NimboCountItem *m_review;
    NimboCountItem *m_queued;
    NimboCountItem *m_waiting;
    HomeNimboIconButton *m_refresh;
    HomeNimboIconButton *m_settings;
};

} // namespace vellora
