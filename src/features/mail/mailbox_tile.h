#pragma once

#include "domain/mail/mail_message.h"
#include "ui/press_and_hold.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace vellora {

class ClampedLabel;
class Timers;
class MenuButton;

// What a row shows beyond the mail itself.
struct MailTileView
{
    QString title{};
    QString body{};
    QString time{};
    QString categoryLabel{};
    bool chinese = true;
    bool selectionMode = false;
    bool selected = false;
    // A thin line under the row (all but the last).
    bool divider = true;
};

struct MailTileActions
{
    std::function<void()> open{};
    std::function<void()> startSelecting{};
    std::function<void()> toggleSelected{};
    std::function<void()> toggleRead{};
    std::function<void()> remove{};
};

// One mail of the inbox ("mailbox-tile-" + id). A click opens it (or toggles it in selection mode),
// pressing and holding (the platform's time, on the timers handed in) starts selecting with it;
// Space is a click, and Enter as on every button. Updated in place, so
// an open menu survives a change of the mailbox.
class MailboxTile final : public QWidget
{
    Q_OBJECT

public:
    MailboxTile(const MailMessage &mail, MailTileActions actions, Timers &timers, QWidget *parent = nullptr);

    const MailMessage &mail() const { return m_mail; }
    void setMail(const MailMessage &mail, const MailTileView &view);
    MenuButton *menuButton() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tap();
    // The body is painted text: it takes the muted ink from the palette on screen.
    void followPalette();

    MailMessage m_mail;
    MailTileActions m_actions;
    MailTileView m_view;
    QWidget *m_badge;
    QCheckBox *m_check;
    QLabel *m_dot;
    ClampedLabel *m_title;
    QLabel *m_time;
    ClampedLabel *m_body;
    MenuButton *m_menu;
    PressAndHold m_hold;
};

} // namespace vellora
