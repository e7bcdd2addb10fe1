#pragma once

#include <QString>

class QWidget;

namespace vellora {

class AccountSession;
class AppPreferences;
class AppearanceSettings;
class Clock;
class NimboPreferences;
class ProfileAvatarCircle;

// The settings the home page's header and drawer read: the avatar, the user's name, Nimbo's name
// and the recently-updated window. They do not follow them themselves: the home page redraws them.
struct HomeProfileSettings
{
    const AppearanceSettings &appearance;
    const AccountSession &account;
    const NimboPreferences &nimboPreferences;
    const AppPreferences &preferences;
};

// The chosen profile avatar where the home page shows it (the header and the drawer): built again
// only when the setting names another avatar, and recoloured with the theme. Where it sits in a
// layout is the owner's business.
class HomeProfileAvatar
{
public:
    HomeProfileAvatar(const AppearanceSettings &appearance, const Clock &clock, int diameter, int iconSize);

    // The new avatar, a child of `parent` that lets clicks through to it, when the setting changed
    // since the last call (the previous one is deleted); null when the shown one still holds.
    ProfileAvatarCircle *rebuildIfChanged(QWidget *parent);
    // After a palette change.
    void followPalette();
    ProfileAvatarCircle *widget() const { return m_avatar; }

private:
    const AppearanceSettings &m_appearance;
    const Clock &m_clock;
    int m_diameter;
    int m_iconSize;
    // Owned by its parent widget.
    ProfileAvatarCircle *m_avatar = nullptr;
    QString m_avatarId;
};

} // namespace vellora
