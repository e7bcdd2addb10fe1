#pragma once

#include "ui/icon_button.h"

#include <QPointer>

namespace vellora {

class LocalizationScope;
class MailboxController;

// The mail button of the profile drawer ("home-mailbox-entry"): the mail glyph with a red badge of
// the unread count ("99+" above 99), following the controller as it changes. Its spoken label
// carries the count. Without a controller it shows no badge.
class MailboxEntryButton final : public IconButton
{
    Q_OBJECT

public:
    static constexpr QRgb kBadgeColor = 0xFFD93B30;

    MailboxEntryButton(MailboxController *controller, const LocalizationScope &localization, QWidget *parent = nullptr);

    // The badge's text; empty when nothing is unread.
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<MailboxController> m_controller;
    const LocalizationScope &m_localization;
};

// What the badge shows for a count: nothing for 0, the count, or "99+".
QString unreadBadgeText(qsizetype unread);

} // namespace vellora
