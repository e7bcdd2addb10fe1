#pragma once

#include "features/home/home_profile_avatar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace vellora {

class ClampedLabel;
class Clock;
class LocalizationScope;

// The date button: a calendar glyph over "MM/dd" and the weekday, read from the clock when shown.
class HomeDateButton final : public QAbstractButton
{
    Q_OBJECT

public:
    HomeDateButton(const Clock &clock, QWidget *parent = nullptr);

    void setChinese(bool chinese);
    QString dateText() const;
    QString weekdayText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const Clock &m_clock;
    bool m_chinese = true;
};

// What the header is handed by the home page.
struct HomeProfileHeaderActions
{
    std::function<void()> onGreetingLongPress{};
    std::function<void()> onOpenProfileMenu{};
    std::function<void()> onOpenCalendar{};
};

// The bar at the top of the home page: the avatar and the account name (a tap opens the profile
// drawer), the greeting line (hidden when compact) and the date button. Holds no state of its own:
// the home page calls refresh() whenever something it shows may have changed.
class HomeProfileHeader final : public QWidget
{
    Q_OBJECT

public:
    HomeProfileHeader(HomeProfileSettings settings, const LocalizationScope &localization, const Clock &clock,
                      HomeProfileHeaderActions actions, QWidget *parent = nullptr);

    // Everything shown, read again; `compact` in the split layout.
    void refresh(int greetingNonce, bool compact);

    QString nameText() const;
    QString greetingText() const;
    bool isCompact() const { return m_compact; }
    HomeDateButton *dateButton() const { return m_date; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildAvatar();
    void applyTextColors();
    void fitNameLine();

    HomeProfileSettings m_settings;
    const LocalizationScope &m_localization;
    const Clock &m_clock;
    HomeProfileHeaderActions m_actions;
    QAbstractButton *m_profile;
    QHBoxLayout *m_profileRow;
    HomeProfileAvatar m_avatar;
    QLabel *m_salutation;
    QLabel *m_name;
    QString m_nameText;
    QLabel *m_chevron;
    ClampedLabel *m_greeting;
    // A press held this long on the greeting shuffles it; a shorter one opens the drawer.
    QTimer m_hold;
    bool m_longPressed = false;
    HomeDateButton *m_date;
    bool m_compact = false;
};

} // namespace vellora
