#pragma once

#include <QCoroTask>

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace vellora {

class Clock;
class FlowLayout;
class ProfileAvatarCircle;
class AppearanceSettings;

// One mood avatar as a round chip ("mood-avatar-" + id), ringed in the accent when it is the
// current one. Named for screen readers by the avatar's short name.
class AvatarChoiceChip final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int avatarDiameter = 38;
    static constexpr int chipDiameter = avatarDiameter + 8;

    AvatarChoiceChip(const QString &avatarId, const Clock &clock, QWidget *parent = nullptr);

    const QString &avatarId() const { return m_id; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void nextCheckState() override {}

private:
    QString m_id;
    ProfileAvatarCircle *m_avatar;
};

// The tile after the fifth avatar ("mood-avatar-more") that shows or hides the other twenty.
class MoreMoodsTile final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MoreMoodsTile(QWidget *parent = nullptr);

    void display(bool chinese, bool expanded);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
};

// The 25 mood avatars as a wrap of chips: the first five, the more tile, then the other twenty
// while expanded. It starts expanded exactly when the current avatar is one of the twenty; the
// flag then lasts as long as the picker. A tapped chip is reported, selected or not.
class MoodAvatarPicker final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int alwaysShown = 5;

    MoodAvatarPicker(const QString &currentId, const Clock &clock, bool chinese, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setCurrentId(const QString &id);
    void setChinese(bool chinese);
    AvatarChoiceChip *chip(const QString &id) const;

    std::function<void(const QString &)> onChosen;

private:
    void refresh();

    FlowLayout *m_flow;
    QList<AvatarChoiceChip *> m_chips;
    MoreMoodsTile *m_more;
    QString m_current;
    bool m_expanded;
    bool m_chinese;
};

// The "Mood" sheet over `from` ("mood-avatar-sheet"): a choice becomes the profile avatar at once
// and the sheet stays open, following the controller. Completes when the sheet closes.
QCoro::Task<void> showMoodAvatarPickerSheet(QWidget *from, AppearanceSettings &appearance, const Clock &clock);

} // namespace vellora
