/*
 * Draws a clickable avatar with a focus ring around it; refresh() swaps in a new avatar circle
 * when the settings call for one, and palette changes are passed on to it.
 */
#include "features/accounts/account_mood_avatar.h"

#include "core/text.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>

namespace vellora {

AccountMoodAvatar::AccountMoodAvatar(const AppearanceSettings &appearance, const Clock &clock, int diameter,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_avatar(appearance, clock, diameter, diameter / 2)
    , m_diameter(diameter)
{
    setObjectName(QStringLiteral("account-mood-avatar"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Leaves 2 pixels on each side for the ring: a diameter of 48 gives a 52 pixel button with the
    // circle at (2, 2).
    setFixedSize(m_diameter + 4, m_diameter + 4);
}

void AccountMoodAvatar::refresh(bool chinese)
{
    const QString name = zhEn(chinese, u"切换心情", u"Change mood");
    setAccessibleName(name);
    setToolTip(name);
    if (ProfileAvatarCircle *fresh = m_avatar.rebuildIfChanged(this)) {
        fresh->move(2, 2);
        fresh->show();
    }
}

QSize AccountMoodAvatar::sizeHint() const
{
    return {m_diameter + 4, m_diameter + 4};
}

void AccountMoodAvatar::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(currentAppPalette().accent), 2));
    // The pen is centred on its path, so insetting by 1 keeps the 2 pixel stroke inside the
    // widget.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void AccountMoodAvatar::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_avatar.followPalette();
}

} // namespace vellora
