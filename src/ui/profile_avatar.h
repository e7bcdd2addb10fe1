#pragma once

#include "core/date_time.h"
#include "core/list_icons.h"
#include "core/palette.h"
#include "ui/icons.h"

#include <QFont>
#include <QWidget>

class QTimer;

namespace vellora {

// A circle of highlightSoft at alpha 0.45 with a glyph centred in the accent colour.
class ProfileAvatarCircle : public QWidget
{
    Q_OBJECT

public:
    ProfileAvatarCircle(const AppPalette &palette, int diameter, MaterialIcon icon, int iconSize,
                        QWidget *parent = nullptr);

    const AppPalette &appPalette() const { return m_palette; }
    void setAppPalette(const AppPalette &palette);
    MaterialIcon icon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    void setIcon(MaterialIcon icon);
    void paintEvent(QPaintEvent *event) override;

private:
    AppPalette m_palette;
    int m_diameter;
    MaterialIcon m_icon;
    int m_iconSize;
};

// The default avatar: a sun from 06:00 to 17:59, a moon otherwise. It switches by itself one
// second after the next 06:00 or 18:00, read from the clock it is given.
class TimedProfileAvatar final : public ProfileAvatarCircle
{
    Q_OBJECT

public:
    TimedProfileAvatar(const AppPalette &palette, int diameter, int iconSize, const Clock &clock,
                       QWidget *parent = nullptr);

    bool isDay() const { return m_isDay; }
    // Another time source: day or night is read again and the switch rescheduled.
    void setClock(const Clock &clock);

private:
    void refresh();

    const Clock *m_clock;
    bool m_isDay = true;
    QTimer *m_switchTimer;
};

// "brand" (and any unknown id) gives the timed avatar; another id its fixed glyph in a circle.
ProfileAvatarCircle *buildProfileAvatar(const QString &avatarId, const AppPalette &palette, int diameter,
                                        const Clock &clock, QWidget *parent = nullptr, int iconSize = 22);

} // namespace vellora
