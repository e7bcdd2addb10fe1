/*
 * Shows three switches and writes their values to the preferences, asking for permission before
 * either notification switch is turned on. The widgets are only a view: refresh copies the stored
 * values and the texts into them, and the change signals of both preference objects and of the
 * language run it again. A click on a notification switch is first undone by refresh and then goes
 * through store, while the ambient sound goes straight to its setter. The permission request can
 * outlast the page, so store works on its own copies.
 */
#include "features/settings/notification_settings_page.h"

#include "application/state/app_preferences.h"
#include "application/state/nimbo_preferences.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vellora {

namespace {

SettingsTile *switchTile(const QString &name, QWidget *parent)
{
    auto *tile = new SettingsTile(QString(), QString(), parent);
    tile->setObjectName(name);
    // Needed for the click handlers: clicked carries the new state only for a checkable button and
    // passes false for any other.
    tile->setCheckable(true);
    tile->setTrailing(new Switch);
    return tile;
}

void showChecked(SettingsTile *tile, bool on)
{
    // Keeps the tile from emitting toggled while a stored value is merely being shown. The blocker
    // lifts when the function returns.
    const QSignalBlocker quiet(tile);
    tile->setChecked(on);
}

} // namespace

// The members are initialised in the order the class declares them. Each card must stay declared
// before its tiles, because switchTile uses the card as their parent.
NotificationSettingsPage::NotificationSettingsPage(AppPreferences &preferences, NimboPreferences &nimbo,
                                                   const LocalizationScope *localization,
                                                   EnsureNotificationPermission ensurePermission, QWidget *parent)
    : Page(parent)
    , m_settings(&preferences)
    , m_nimbo(&nimbo)
    , m_localization(localization)
    , m_ensurePermission(std::move(ensurePermission))
    , m_frame(buildSettingsPageFrame(this, QStringLiteral("notification-settings-scroll")))
    , m_remindersCard(new SettingsSectionCard)
    , m_reminders(switchTile(QStringLiteral("settings-todo-reminders"), m_remindersCard))
    , m_nimboResults(switchTile(QStringLiteral("settings-nimbo-result-notifications"), m_remindersCard))
    , m_soundCard(new SettingsSectionCard)
    , m_ambientSound(switchTile(QStringLiteral("settings-ambient-sound"), m_soundCard))
{
    setObjectName(QStringLiteral("notification-settings-page"));
    m_remindersCard->setObjectName(QStringLiteral("settings-reminders-card"));
    m_remindersCard->setRowsOnly();
    m_remindersCard->content()->setSpacing(2);
    m_remindersCard->content()->addWidget(m_reminders);
    m_remindersCard->content()->addWidget(m_nimboResults);
    m_soundCard->setObjectName(QStringLiteral("settings-sound-card"));
    m_soundCard->setRowsOnly();
    m_soundCard->content()->addWidget(m_ambientSound);
    m_frame.cards->addWidget(m_remindersCard);
    m_frame.cards->addWidget(m_soundCard);
    m_frame.cards->addStretch(1);

    connect(m_reminders, &QAbstractButton::clicked, this,
            [this](bool on) { onNotificationSwitchClicked(Toggle::reminders, on); });
    connect(m_nimboResults, &QAbstractButton::clicked, this,
            [this](bool on) { onNotificationSwitchClicked(Toggle::nimboResults, on); });
    // No permission is involved here, so the value is stored at once and the tile keeps the state
    // the click gave it.
    connect(m_ambientSound, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_settings)
            m_settings->setAmbientSound(on);
    });

    connect(&preferences, &AppPreferences::changed, this, &NotificationSettingsPage::refresh);
    connect(&nimbo, &NimboPreferences::changed, this, &NotificationSettingsPage::refresh);
    if (localization)
        connect(localization, &LocalizationScope::localizationsChanged, this, &NotificationSettingsPage::refresh);
    refresh();
}

// The fallback also applies once the scope has been destroyed, since m_localization is a QPointer.
bool NotificationSettingsPage::chinese() const
{
    return m_localization ? m_localization->isChinese() : kitChinese(this);
}

void NotificationSettingsPage::refresh()
{
    // Both objects are read below; if either is gone, the page keeps the texts and switch states
    // it last showed.
    if (!m_settings || !m_nimbo)
        return;
    const bool zh = chinese();
    const QString name = nimboNameOf(zh, *m_nimbo);
    m_frame.appBar->setTitle(zhEn(zh, u"通知与提醒", u"Notifications & Reminders"));
    m_remindersCard->setTitle(zhEn(zh, u"提醒", u"Reminders"));
    m_reminders->setTitle(zhEn(zh, u"待办提醒", u"Todo reminders"));
    m_reminders->setSubtitle(zhEn(zh, u"为设置了提醒时间的待办发送本地通知。开启后会请求系统权限。",
                                  u"Send local notifications for todos with a reminder time. Turning this on "
                                  u"requests system permission."));
    m_nimboResults->setTitle(zh ? name + QStringLiteral("结果通知") : name + QStringLiteral(" result notifications"));
    m_nimboResults->setSubtitle(zh ? name + QStringLiteral("跑完、失败或需要你处理时，提醒你回来看一眼。")
                                   : QStringLiteral("Let you know when ") + name
                                         + QStringLiteral(" finishes, fails or needs you."));
    m_soundCard->setTitle(zhEn(zh, u"声音", u"Sound"));
    m_ambientSound->setTitle(zhEn(zh, u"环境音", u"Ambient sound"));
    m_ambientSound->setSubtitle(zhEn(zh, u"在部分场景播放轻环境音，可随时关闭。",
                                     u"Play a light ambient sound in some scenes. You can turn it off anytime."));
    showChecked(m_reminders, m_settings->notificationsEnabled());
    showChecked(m_nimboResults, m_nimbo->nimboResultNotifications());
    showChecked(m_ambientSound, m_settings->ambientSound());
}

// The button has already toggled itself when clicked arrives. With off stored, a click turns the
// tile on and passes true, refresh turns it off again, and it goes on when a refresh finds the new
// value stored.
void NotificationSettingsPage::onNotificationSwitchClicked(Toggle which, bool value)
{
    if (!m_settings)
        return;
    // The switch moves only once the value is stored.
    refresh();
    // Comes after refresh on purpose: a click that is ignored here must still have its tile put
    // back. Each switch has its own flag, so a question for one does not hold up the other.
    if (askingFlag(which))
        return;
    startDetached(store(which, value), QStringLiteral("Storing a notification switch"));
}

QCoro::Task<void> NotificationSettingsPage::setNotificationsEnabled(bool value)
{
    QCoro::Task<void> storing = store(Toggle::reminders, value);
    co_await std::move(storing);
}

QCoro::Task<void> NotificationSettingsPage::setNimboResultNotifications(bool value)
{
    QCoro::Task<void> storing = store(Toggle::nimboResults, value);
    co_await std::move(storing);
}

// Copies the pointers into the coroutine frame first, because no member may be read after the wait
// unless the page still exists. If the page was closed meanwhile, the value is still stored as
// long as its preferences object lives.
QCoro::Task<void> NotificationSettingsPage::store(Toggle which, bool value)
{
    const QPointer<NotificationSettingsPage> self(this);
    const QPointer<AppPreferences> settings = m_settings;
    const QPointer<NimboPreferences> nimbo = m_nimbo;
    // Turning a switch off, or having no way to ask, skips the wait. The task then runs straight
    // through, so the value is stored before the click handler returns.
    if (value && m_ensurePermission) {
        askingFlag(which) = true;
        // A copy, since closing the page destroys the member while the request may still be
        // running.
        const EnsureNotificationPermission ensure = m_ensurePermission;
        bool failed = false;
        try {
            QCoro::Task<bool> requesting = ensure();
            // Granted or not, the switch is stored as on: the answer is not used.
            co_await std::move(requesting);
        } catch (const std::exception &error) {
            qCWarning(lcUi).noquote() << "The notification permission request failed:" << exceptionText(error);
            failed = true;
        } catch (...) {
            qCWarning(lcUi) << "The notification permission request failed";
            failed = true;
        }
        // Reached after success and failure alike. If the flag stayed set, this switch would
        // ignore clicks for as long as the page is open.
        if (self)
            askingFlag(which) = false;
        // A request that throws stores nothing and the switch stays as it was, unlike a request
        // answered with no.
        if (failed)
            co_return;
    }
    if (which == Toggle::reminders) {
        if (settings)
            settings->setNotificationsEnabled(value);
    } else if (nimbo) {
        nimbo->setNimboResultNotifications(value);
    }
}

void NotificationSettingsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The inset is worked out from the page's width, so it has to be renewed on each resize.
    insetColumn(m_frame, width());
}

} // namespace vellora
