/*
 * Keeps one avatar widget, replaced when the stored avatar id changes and otherwise only handed
 * the current palette.
 */
#include "features/home/home_profile_avatar.h"

#include "application/state/appearance_settings.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"

namespace vellora {

HomeProfileAvatar::HomeProfileAvatar(const AppearanceSettings &appearance, const Clock &clock, int diameter,
                                     int iconSize)
    : m_appearance(appearance)
    , m_clock(clock)
    , m_diameter(diameter)
    , m_iconSize(iconSize)
{}

ProfileAvatarCircle *HomeProfileAvatar::rebuildIfChanged(QWidget *parent)
{
    const QString id = m_appearance.profileAvatarId();
    // Testing the pointer too makes the first call build an avatar even if the id is empty, as
    // m_avatarId is then.
    if (m_avatar && id == m_avatarId)
        return nullptr;
    // Deleting the widget also removes it from its layout.
    delete m_avatar;
    m_avatarId = id;
    m_avatar = buildProfileAvatar(id, currentAppPalette(), m_diameter, m_clock, parent, m_iconSize);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return m_avatar;
}

void HomeProfileAvatar::followPalette()
{
    if (m_avatar)
        m_avatar->setAppPalette(currentAppPalette());
}

} // namespace vellora
