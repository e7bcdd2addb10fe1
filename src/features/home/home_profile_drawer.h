#pragma once

#include "features/home/home_profile_avatar.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vellora {

class Clock;
class IconButton;
class LocalizationScope;
class MailboxController;

// The open counts the drawer's smart lists show (a number only when above 0).
struct HomeDrawerCounts
{
    qsizetype nimbo = 0;
    qsizetype today = 0;
    qsizetype important = 0;
    qsizetype recentlyUpdated = 0;

    friend bool operator==(const HomeDrawerCounts &, const HomeDrawerCounts &) = default;
};

// What the drawer's entries do. The smart lists are called as they are (the home page decides
// whether the drawer closes); the account and menu entries close the drawer first.
struct HomeProfileDrawerActions
{
    std::function<void()> onOpenAccount{};
    std::function<void()> onOpenMailbox{};
    std::function<void()> onOpenNimboList{};
    std::function<void()> onOpenToday{};
    std::function<void()> onOpenImportant{};
    std::function<void()> onOpenRecentlyUpdated{};
    std::function<void()> onOpenSearch{};
    std::function<void()> onOpenNimboSettings{};
    std::function<void()> onOpenAppearance{};
    std::function<void()> onOpenTutorial{};
    std::function<void()> onOpenAbout{};
    std::function<void()> onOpenAppSettings{};
    std::function<void()> onClose{};
};

// One entry row of the drawer: icon, label, an optional count, and a chevron for menu entries.
class HomeDrawerEntry final : public QAbstractButton
{
    Q_OBJECT

public:
    HomeDrawerEntry(QChar glyph, bool chevron, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    // Shown only when above 0.
    void setCount(qsizetype count);
    QString label() const;
    // The number shown, empty when none.
    QString countText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QChar m_glyph;
    bool m_chevron;
    QString m_label;
    qsizetype m_count = 0;
};

// The content of the profile drawer: the account entry with the mail button, the smart lists with
// their open counts, and the menu entries at the bottom. Holds no state: the home page calls
// refresh() when a count or a name may have changed.
class HomeProfileDrawer final : public QWidget
{
    Q_OBJECT

public:
    // `mailbox` (may be null) drives the mail button's unread badge.
    HomeProfileDrawer(HomeProfileSettings settings, const LocalizationScope &localization, const Clock &clock,
                      HomeProfileDrawerActions actions, MailboxController *mailbox = nullptr,
                      QWidget *parent = nullptr);

    void refresh(const HomeDrawerCounts &counts);

    HomeDrawerEntry *entry(const QString &key) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    HomeDrawerEntry *addEntry(QVBoxLayout *column, const QString &key, QChar glyph, bool chevron,
                              std::function<void()> action);
    void closeThen(const std::function<void()> &action);

    HomeProfileSettings m_settings;
    const LocalizationScope &m_localization;
    HomeProfileDrawerActions m_actions;
    QScrollArea *m_scroll;
    QAbstractButton *m_account;
    QVBoxLayout *m_accountRow = nullptr;
    HomeProfileAvatar m_avatar;
    QLabel *m_accountName;
    QLabel *m_accountNote;
    IconButton *m_mail;
    QLabel *m_smartHeading;
};

} // namespace vellora
