#pragma once

#include "features/home/home_profile_avatar.h"

#include <QAbstractButton>

namespace vellora {

class Clock;
class AppearanceSettings;

// The chosen mood avatar as a round button ("account-mood-avatar", named "切换心情" / "Change
// mood"): a click, Enter or Space opens the mood picker.
class AccountMoodAvatar final : public QAbstractButton
{
    Q_OBJECT

public:
    AccountMoodAvatar(const AppearanceSettings &appearance, const Clock &clock, int diameter,
                      QWidget *parent = nullptr);

    // After the settings changed: a new avatar when another one was chosen.
    void refresh(bool chinese);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    HomeProfileAvatar m_avatar;
    int m_diameter;
};

} // namespace vellora
