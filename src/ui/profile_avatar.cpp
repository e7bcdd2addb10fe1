/*
 * Paints a glyph centred in a translucent circle, and for the brand avatar picks a day or night
 * glyph from a clock. TimedProfileAvatar::refresh() reads the clock, sets the glyph and arms a
 * single-shot timer whose timeout calls refresh() again, so each switch schedules the next.
 * buildProfileAvatar() chooses between the fixed and the timed widget by the normalized id.
 */
#include "ui/profile_avatar.h"

#include "ui/icons.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace vellora {

ProfileAvatarCircle::ProfileAvatarCircle(const AppPalette &palette, int diameter, MaterialIcon icon, int iconSize,
                                         QWidget *parent)
    : QWidget(parent)
    , m_palette(palette)
    , m_diameter(diameter)
    , m_icon(icon)
    , m_iconSize(iconSize)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ProfileAvatarCircle::setAppPalette(const AppPalette &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    update();
}

void ProfileAvatarCircle::setIcon(MaterialIcon icon)
{
    m_icon = icon;
    update();
}

QSize ProfileAvatarCircle::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProfileAvatarCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colors::withAlpha(m_palette.highlightSoft, 0.45)));
    painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
    painter.setPen(QColor::fromRgba(m_palette.accent));
    painter.setFont(materialIconFont(m_iconSize));
    painter.drawText(QRectF(0, 0, m_diameter, m_diameter), Qt::AlignCenter, m_icon.glyph());
}

TimedProfileAvatar::TimedProfileAvatar(const AppPalette &palette, int diameter, int iconSize, const Clock &clock,
                                       QWidget *parent)
    : ProfileAvatarCircle(palette, diameter, daytimeAvatarIcon(), iconSize, parent)
    , m_clock(&clock)
    , m_switchTimer(new QTimer(this))
{
    m_switchTimer->setSingleShot(true);
    m_switchTimer->setObjectName(QStringLiteral("avatar-switch-timer"));
    connect(m_switchTimer, &QTimer::timeout, this, &TimedProfileAvatar::refresh);
    // The day glyph handed to the base class is only a starting value; this call sets the one that
    // fits the clock and starts the timer.
    refresh();
}

void TimedProfileAvatar::setClock(const Clock &clock)
{
    // Only the address is kept, so the clock must outlive this widget or be replaced before it
    // goes.
    m_clock = &clock;
    refresh();
}

void TimedProfileAvatar::refresh()
{
    const DateTime now = m_clock->now();
    m_isDay = isDaytimeProfileAvatar(now);
    setIcon(m_isDay ? daytimeAvatarIcon() : nighttimeAvatarIcon());
    // Microseconds are rounded up to whole milliseconds so the timer does not aim before the
    // switch: 1,500 left gives (1,500 + 999) / 1,000 = 2 ms. A switch time already past gives 0.
    // Half a day is about 43 million ms, which fits an int.
    const qint64 waitMs = std::max<qint64>(
        0, (nextProfileAvatarSwitch(now).microsecondsSinceEpoch() - now.microsecondsSinceEpoch() + 999) / 1000);
    // Starting a running timer restarts it, so a wait computed from an earlier clock is dropped.
    m_switchTimer->start(static_cast<int>(waitMs));
}

ProfileAvatarCircle *buildProfileAvatar(const QString &avatarId, const AppPalette &palette, int diameter,
                                        const Clock &clock, QWidget *parent, int iconSize)
{
    const QString id = ProfileAvatarId::normalize(avatarId);
    if (id == QLatin1String(ProfileAvatarId::brand))
        return new TimedProfileAvatar(palette, diameter, iconSize, clock, parent);
    return new ProfileAvatarCircle(palette, diameter, profileAvatarIcon(id), iconSize, parent);
}

} // namespace vellora
