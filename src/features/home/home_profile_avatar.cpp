#include "features/home/home_profile_avatar.h"

#include "application/state/settings_controller.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"

namespace vellora {

HomeProfileAvatar::HomeProfileAvatar(const SettingsController &settings, const Clock &clock, int diameter, int iconSize)
    : m_settings(settings)
    , m_clock(clock)
    , m_diameter(diameter)
    , m_iconSize(iconSize)
{}

ProfileAvatarCircle *HomeProfileAvatar::rebuildIfChanged(QWidget *parent)
{
    const QString id = m_settings.profileAvatarId();
    if (m_avatar && id == m_avatarId)
        return nullptr;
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
