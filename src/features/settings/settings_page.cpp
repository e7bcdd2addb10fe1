#include "features/settings/settings_page.h"

#include "application/state/app_preferences.h"
#include "application/state/cold_archive_controller.h"
#include "application/state/nimbo_preferences.h"
#include "application/state/settings_enums.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace vellora {

namespace {

constexpr MaterialIcon s_bell{"notifications", 0xe7f4};
// The order is shared by three places: the constructor adds the items in it, the activated handler
// turns an index back into a language with it, and refresh searches it. English is item 1 in each.
constexpr std::array<AppLanguage, 2> s_languages{AppLanguage::simplifiedChinese, AppLanguage::english};

} // namespace

// m_args must stay declared before m_settings, which is read from it; the args parameter has been
// moved from by then. Likewise the language card comes before the combo box and hint that it
// parents.
SettingsPage::SettingsPage(SettingsPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_settings(m_args.preferences)
    , m_frame(buildSettingsPageFrame(this, QStringLiteral("settings-scroll")))
    , m_languageCard(new SettingsSectionCard)
    , m_language(new QComboBox(m_languageCard))
    , m_languageHint(new QLabel(m_languageCard))
    , m_notifications(new SettingsTile)
    , m_todosCard(new SettingsSectionCard)
    , m_autoArchive(new SettingsTile)
    , m_localDataCard(new SettingsSectionCard)
    , m_localData(nullptr)
{
    // These five are dereferenced or used as signal sources below, so the caller must supply them;
    // the check exists only in builds with assertions on. The localization may be null.
    Q_ASSERT(m_args.preferences && m_args.nimbo && m_args.catalogue && m_args.todos && m_args.coldArchive);
    setObjectName(QStringLiteral("settings-page"));

    m_languageCard->setObjectName(QStringLiteral("settings-language-card"));
    m_language->setObjectName(QStringLiteral("settings-language-choice"));
    // A label depends only on the language it names, so the items are filled once and refresh
    // leaves their text alone.
    for (AppLanguage language : s_languages)
        m_language->addItem(appLanguageLabel(language), static_cast<int>(language));
    m_languageHint->setObjectName(QStringLiteral("settings-language-hint"));
    m_languageHint->setTextFormat(Qt::PlainText);
    m_languageHint->setWordWrap(true);
    setSettingsHintStyle(m_languageHint);
    m_languageCard->content()->addWidget(m_language);
    m_languageCard->content()->addWidget(m_languageHint);
    // Only the user's pick: re-texting the items never stores a language.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        // The signal also comes when the current item is picked again, so the setter may get the
        // value it already has. The bounds test keeps an index without an item, such as -1, out of
        // the array.
        if (m_settings && index >= 0 && index < static_cast<int>(s_languages.size()))
            m_settings->setLanguage(s_languages[static_cast<std::size_t>(index)]);
    });

    auto *notificationsCard = new SettingsSectionCard;
    notificationsCard->setObjectName(QStringLiteral("settings-notifications-card"));
    notificationsCard->setRowsOnly();
    m_notifications->setObjectName(QStringLiteral("settings-notifications-entry"));
    m_notifications->setLeading(new GlyphMark(s_bell, 22));
    m_notifications->setTrailing(new GlyphMark(icons::chevronRight, 22));
    notificationsCard->content()->addWidget(m_notifications);
    connect(m_notifications, &QAbstractButton::clicked, this,
            [this] { startDetached(openNotificationSettings(), QStringLiteral("Opening the notification settings")); });

    m_todosCard->setObjectName(QStringLiteral("settings-todos-card"));
    m_todosCard->setRowsOnly();
    m_autoArchive->setObjectName(QStringLiteral("settings-auto-archive"));
    // Makes clicked carry the new state; without it the handler below would get false each time.
    m_autoArchive->setCheckable(true);
    m_autoArchive->setTrailing(new Switch);
    m_todosCard->content()->addWidget(m_autoArchive);
    connect(m_autoArchive, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_settings)
            m_settings->setAutoColdArchiveEnabled(on);
    });

    m_localDataCard->setObjectName(QStringLiteral("settings-local-data-card"));
    m_localDataCard->setRowsOnly();
    // Created only now, once its card is set up. m_args is const, so the operations are copied and
    // args() still returns them complete.
    m_localData = new LocalDataSection(*m_args.catalogue, *m_args.nimbo, *m_args.todos, *m_args.coldArchive,
                                       m_args.localData, m_localDataCard);
    m_localDataCard->content()->addWidget(m_localData);

    // The casts give the braced list one element type, which the loop needs to deduce it. The list
    // order is the order of the cards on the page.
    for (QWidget *card : {static_cast<QWidget *>(m_languageCard), static_cast<QWidget *>(notificationsCard),
                          static_cast<QWidget *>(m_todosCard), static_cast<QWidget *>(m_localDataCard)})
        m_frame.cards->addWidget(card);
    m_frame.cards->addStretch(1);

    // One refresh for whichever of them changed: the archive count follows archiving, restoring and
    // deleting while the page is open.
    connect(m_args.preferences, &AppPreferences::changed, this, &SettingsPage::refresh);
    // Nimbo's name is in the local data texts.
    connect(m_args.nimbo, &NimboPreferences::changed, this, &SettingsPage::refresh);
    connect(m_args.todos, &TodoController::changed, this, &SettingsPage::refresh);
    connect(m_args.coldArchive, &ColdArchiveController::changed, this, &SettingsPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &SettingsPage::refresh);
    // Must come after the local data section exists, since refresh calls into it without a null
    // test.
    refresh();
}

// The scope is held as a plain pointer in m_args, so it must outlive this page.
bool SettingsPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

void SettingsPage::refresh()
{
    if (!m_settings)
        return;
    const bool zh = chinese();
    m_frame.appBar->setTitle(zhEn(zh, u"设置", u"Settings"));

    m_languageCard->setTitle(zhEn(zh, u"语言", u"Language"));
    // Taken from the card's title, so it has to follow setTitle or a screen reader would get the
    // previous language.
    m_language->setAccessibleName(m_languageCard->titleLabel()->text());
    const auto current = std::find(s_languages.begin(), s_languages.end(), m_settings->language());
    // A stored language that is not in the list leaves the selection as it is. For English the
    // search gives 1, the index set below.
    if (current != s_languages.end()) {
        const QSignalBlocker quiet(m_language);
        m_language->setCurrentIndex(static_cast<int>(current - s_languages.begin()));
    }
    m_languageHint->setText(zhEn(zh, u"语言偏好会保存，界面文字随即切换为所选语言。",
                                 u"Your language preference is saved, and the app's text switches to it at once."));

    m_notifications->setTitle(zhEn(zh, u"通知与提醒", u"Notifications & Reminders"));
    m_notifications->setSubtitle(zhEn(zh, u"待办提醒与提示音", u"Reminders and sounds"));

    m_todosCard->setTitle(zhEn(zh, u"待办", u"Todos"));
    m_autoArchive->setTitle(zhEn(zh, u"自动归档已完成", u"Auto-archive completed"));
    m_autoArchive->setSubtitle(zhEn(zh, u"完成满 7 天后写入本机归档，并从云端删除。",
                                    u"Completed todos older than 7 days are archived on this device and removed from "
                                    u"the cloud."));
    {
        // The blocker mutes the tile's toggled signal while the stored value is shown, and the
        // inner scope ends it right after.
        const QSignalBlocker quiet(m_autoArchive);
        m_autoArchive->setChecked(m_settings->autoColdArchiveEnabled());
    }

    m_localDataCard->setTitle(zhEn(zh, u"本地数据", u"Local Data"));
    // Also makes the section read the archive count again, which is how it follows a change of the
    // archive.
    m_localData->refresh(zh);
}

// Does nothing when the page sits in no navigator or the preferences are gone. Nothing of this
// page is read after the wait, so the hub may be destroyed while the pushed page is open.
QCoro::Task<void> SettingsPage::openNotificationSettings()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_settings)
        co_return;
    auto *page = new NotificationSettingsPage(*m_settings, *m_args.nimbo, m_args.localization,
                                              m_args.ensureNotificationPermission);
    // The pushed page has no result to give; monostate only fills the result type, and the
    // returned optional is ignored.
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(page);
    co_await std::move(pushing);
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // Run after the base class has handled the resize, with the page's new width.
    insetColumn(m_frame, width());
}

} // namespace vellora
