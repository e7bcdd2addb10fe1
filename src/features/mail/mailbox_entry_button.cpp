/*
 * Draws the mail button with its unread badge and keeps it in step with the mailbox and the
 * language. Changes in either lead to refresh(), which renews the texts and schedules a repaint;
 * painting asks the controller for the count again, so no copy of it can go stale.
 */
#include "features/mail/mailbox_entry_button.h"

#include "application/state/mailbox_controller.h"
#include "core/text.h"
#include "l10n/localization_scope.h"
#include "ui/theme_manager.h"

#include <QPainter>

#include <algorithm>

namespace vellora {

namespace {

constexpr MaterialIcon s_mailIcon{"mail_outline", 0xe0e1};

} // namespace

QString unreadBadgeText(qsizetype unread)
{
    // 0 and below give an empty text, which means no badge; 99 stays "99" and 100 becomes "99+".
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

MailboxEntryButton::MailboxEntryButton(MailboxController *controller, const LocalizationScope &localization,
                                       QWidget *parent)
    : IconButton(s_mailIcon, QString(), parent)
    , m_controller(controller)
    , m_localization(localization)
{
    setObjectName(QStringLiteral("home-mailbox-entry"));
    // Room for a "99+" badge beside the glyph.
    setSizes(48, 24);
    // The controller may be null, and the weak pointer also covers its later destruction; both
    // count as nothing unread.
    if (controller)
        connect(controller, &MailboxController::changed, this, &MailboxEntryButton::refresh);
    // Held by reference, so the localization must outlive the button.
    connect(&localization, &LocalizationScope::localizationsChanged, this, &MailboxEntryButton::refresh);
    refresh();
}

QString MailboxEntryButton::badgeText() const
{
    return unreadBadgeText(m_controller ? m_controller->unreadCount() : 0);
}

void MailboxEntryButton::refresh()
{
    const bool zh = m_localization.isChinese();
    const qsizetype unread = m_controller ? m_controller->unreadCount() : 0;
    setToolTipText(zhEn(zh, u"系统邮件", u"System mail"));
    if (unread > 0)
        setAccessibleName(zh ? QStringLiteral("系统邮件，%1 封未读").arg(unread)
                             : QStringLiteral("System mail, %1 unread").arg(unread));
    update();
}

void MailboxEntryButton::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that the badge lies on top of the glyph.
    IconButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = fontOfSize(this->font(), 10);
    font.setBold(true);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const qreal height = 16;
    // The minimum equals the height, which makes a single digit a circle; a text 20 wide gives a
    // pill of 28.
    const qreal width = std::max<qreal>(16, textWidth + 8);
    // Over the glyph's top right corner: the glyph is 24 wide, centred.
    const QPointF glyphCenter = QRectF(rect()).center();
    // Starts 2 right of the centre unless the pill would leave the button. In a button 48 wide, a
    // pill of 16 starts at 26, while one of 28 is pulled back to 19.
    const qreal left = std::min<qreal>(glyphCenter.x() + 2, this->width() - width - 1);
    const QRectF pill(left, glyphCenter.y() - 12 - 3, width, height);
    const AppPalette &palette = currentAppPalette();
    painter.setPen(QPen(QColor::fromRgba(palette.sheetSurface), 1.5));
    painter.setBrush(QColor::fromRgba(kBadgeColor));
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
}

} // namespace vellora
