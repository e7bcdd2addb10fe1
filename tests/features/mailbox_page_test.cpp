/*
 * Drives the inbox with simulated mouse and key input and checks the result twice: in what the
 * widgets show and in what the controller holds. Mails enter through a canned remote source or a
 * local template, the controller stores them, and the open page, its detail sheet and the mail
 * button follow. Dialogs, sheets and snack bars appear some time after the click, so tests poll
 * for them before reading anything inside. Press-and-hold runs on fake timers that a test moves by
 * hand. The last tests check the text helpers without a page, the unread badge, and pictures of
 * each state.
 */
#include "application/state/mailbox_controller.h"
#include "core/async.h"
#include "features/home/home_profile_drawer.h"
#include "features/lists_fixture.h"
#include "features/mail/mail_copy.h"
#include "features/mail/mail_detail_sheet.h"
#include "features/mail/mailbox_entry_button.h"
#include "features/mail/mailbox_page.h"
#include "features/mail/mailbox_tile.h"
#include "features/nimbo/nimbo_texts.h"
#include "support/fake_timers.h"
#include "support/focus_pictures.h"
#include "support/scoped_time_zone.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/clamped_label.h"
#include "ui/popup_menu.h"
#include "ui/press_and_hold.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleHints>

using namespace vellora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The inbox over a real controller on the fixture's store, pushed on the fixture's window.
struct MailboxFixture
{
    // The language flag goes to the lists fixture, which owns the window, preferences and clock
    // that the controller and the page are then built on.
    explicit MailboxFixture(bool chinese = false)
        : lists(chinese, {720, 760})
        , mailbox(lists.prefs, lists.clock)
    {
        // Waited for here, so the owner is in place before a test pulls mail or opens the page.
        // The screenshots file their local mail under the same "u1".
        test::await(mailbox.switchOwner(u"u1"_s));
    }

    // Server mails with these titles, one minute apart, the first the newest; read ones as marked.
    void receive(const QList<std::pair<QString, bool>> &mails)
    {
        // Mail number i, counted from 0, is dated i + 1 minutes before the clock's now: two mails
        // are 60 and 120 seconds old. List order is therefore newest first.
        QList<MailMessage> made;
        DateTime at = lists.clock.now().addSeconds(-60);
        for (const auto &[title, read] : mails) {
            MailMessage mail;
            // Tests look rows up by this id: "Mail 12" becomes "mail12" and "Fresh" becomes
            // "fresh". Titles that differ only in case or spaces would share one id, so keep them
            // distinct within a test.
            mail.id = title.toLower().remove(u' ');
            mail.title = title;
            mail.body = u"Body of "_s + title;
            mail.createdAt = at;
            // A read mail counts as read the moment it was created; an unread one keeps readAt
            // unset.
            if (read)
                mail.readAt = at;
            made.append(mail);
            at = at.addSeconds(-60);
        }
        // The source serves this one pull and is then taken away, so the controller has no remote
        // to ask while the test goes on. Calling receive() again adds to what is there: the menu
        // test pulls "Third" alone and still finds "second".
        auto source = std::make_shared<Source>(made);
        mailbox.setSource(source);
        test::await(mailbox.pullRemote());
        mailbox.setSource(nullptr);
    }

    // Waits for the page to be visible rather than for the push to finish. It ends the run with
    // qFatal because QVERIFY fails by a plain return, which a method returning a pointer can't
    // use.
    MailboxPage *open()
    {
        // The page gets pointers to the fixture's own controller, clock and timers, so moving
        // f.timers in a test moves the page's time as well.
        auto *page = new MailboxPage(MailboxPageArgs{.mailbox = &mailbox,
                                                     .nimbo = &lists.settings->nimboPreferences(),
                                                     .localization = &lists.scope,
                                                     .clock = &lists.clock,
                                                     .timers = &timers});
        startDetached(lists.window.navigator->push(page), u"Opening the inbox"_s);
        if (!QTest::qWaitFor([page] { return page->isVisible(); }))
            qFatal("the inbox did not show");
        return page;
    }

    // Stands in for the server: each pull gives the same list again and finishes without
    // suspending.
    struct Source final : SystemMailRemoteSource
    {
        explicit Source(QList<MailMessage> answer)
            : mails(std::move(answer))
        {}
        QCoro::Task<SystemMailPull> pull() override { co_return SystemMailPull{mails, true}; }
        QList<MailMessage> mails;
    };

    QAbstractButton *button(const QString &key) const { return lists.find<QAbstractButton>(key); }
    // Reads straight through the result of button(), so the key has to name a button that exists
    // at that moment.
    QString tip(const QString &key) const { return button(key)->toolTip(); }
    MailboxTile *tile(const QString &id) const { return lists.find<MailboxTile>(u"mailbox-tile-"_s + id); }
    QString snack() const { return test::snackBarText(lists.top()); }

    // Picks an entry as a user would: click the row's button, wait for the menu, then click the
    // middle of the entry whose object name is the action. Returns false when the menu doesn't
    // open in time or has no such entry; in the second case the menu is left open.
    bool chooseFromMenu(const QString &id, const QString &action)
    {
        auto *menuButton = lists.find<MenuButton>(u"mailbox-actions-"_s + id);
        QTest::mouseClick(menuButton, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The lambda stores the menu while it polls, so once the wait succeeds the pointer is the
        // open menu and is not null.
        if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(menuButton)) != nullptr; }))
            return false;
        for (QAction *entry : menu->actions()) {
            if (entry->objectName() == action) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
                return true;
            }
        }
        return false;
    }

    // Declaration order matters: timers is built from lists.clock and mailbox from lists.prefs and
    // lists.clock, so lists has to come first.
    test::ListsFixture lists;
    test::FakeTimers timers{lists.clock};
    MailboxController mailbox;
};

} // namespace

// Tests share no mailbox: each one that needs it builds its own MailboxFixture, so mails,
// selection and fake time never carry over. A slot ending in _data supplies the rows for the slot
// of the same name.
class MailboxPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyMailboxOffersNothingToDo()
    {
        // No receive() call, so the controller holds no mail. Selecting and clearing stay on
        // screen but disabled, while marking all as read is hidden altogether.
        MailboxFixture f;
        f.open();
        QVERIFY(f.lists.find<QWidget>(u"mailbox-empty"_s)->isVisible());
        QCOMPARE(f.lists.find<QLabel>(u"mailbox-empty-title"_s)->text(), u"No mail yet."_s);
        QCOMPARE(f.lists.find<QLabel>(u"mailbox-empty-hint"_s)->text(), u"System notices arrive here."_s);
        QVERIFY(!f.button(u"mailbox-select-mode"_s)->isEnabled());
        QVERIFY(!f.button(u"mailbox-clear-read"_s)->isEnabled());
        QVERIFY(!f.button(u"mailbox-mark-all-read"_s)->isVisible());
        QCOMPARE(f.button(u"mailbox-select-mode"_s)->accessibleName(), u"Select"_s);
    }

    void clearingReadMailsAsksWithTheCount()
    {
        MailboxFixture f;
        // One unread and one read mail, so all three actions have something to work on and the
        // dialog must count 1, not 2.
        f.receive({{u"Fresh"_s, false}, {u"Seen"_s, true}});
        f.open();
        QVERIFY(f.button(u"mailbox-mark-all-read"_s)->isVisible());
        QVERIFY(f.button(u"mailbox-clear-read"_s)->isEnabled());
        QVERIFY(f.tile(u"fresh"_s)->isVisible());

        f.lists.click(u"mailbox-clear-read"_s);
        QTRY_COMPARE(f.lists.topName(), u"yes-no-dialog"_s);
        QCOMPARE(f.lists.find<QLabel>(u"dialog-message"_s)->text(),
                 u"This deletes 1 read messages. It can't be undone."_s);
        // Dismissed: nothing goes.
        QTest::keyClick(f.lists.top(), Qt::Key_Escape);
        // The size is compared only after the page is on top again, when the dialog's answer is
        // in.
        QTRY_COMPARE(f.lists.topName(), u"mailbox-page"_s);
        QCOMPARE(f.mailbox.messages().size(), 2);

        f.lists.click(u"mailbox-clear-read"_s);
        QTRY_COMPARE(f.lists.topName(), u"yes-no-dialog"_s);
        f.lists.click(u"dialog-yes"_s);
        QTRY_COMPARE(f.snack(), u"Cleared read messages (1)"_s);
        QCOMPARE(f.mailbox.messages().size(), 1);
        // findChild gives null when no child has the name, which is the wanted result here: the
        // row has gone along with the mail.
        QVERIFY(!f.lists.top()->findChild<QWidget *>(u"mailbox-tile-seen"_s));
        // Only the unread "Fresh" is left, so there is nothing more to clear.
        QVERIFY(!f.button(u"mailbox-clear-read"_s)->isEnabled());
    }

    void openingAMailMarksItReadBeforeTheSheetShows()
    {
        MailboxFixture f;
        f.receive({{u"Fresh"_s, false}});
        f.open();
        QTest::mouseClick(f.tile(u"fresh"_s), Qt::LeftButton);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-detail-sheet"_s);
        // Compared once, without polling: when the sheet is on top the count must already be 0.
        // Polling would also accept a mail marked read after the sheet appeared, which is the
        // order this test rules out.
        QCOMPARE(f.mailbox.unreadCount(), 0);
        auto *toggle = f.lists.find<QPushButton>(u"mailbox-detail-toggle-read"_s);
        QCOMPARE(toggle->text(), u"Mark as unread"_s);
        QCOMPARE(f.lists.find<QLabel>(u"mailbox-detail-body"_s)->text(), u"Body of Fresh"_s);
        // The mail was read on opening, so the toggle now offers the way back. Using it makes the
        // mail unread and also closes the sheet.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(f.mailbox.unreadCount(), 1);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-page"_s);

        // By keyboard: Enter on the row opens it; the sheet's delete removes it.
        f.tile(u"fresh"_s)->setFocus();
        QTest::keyClick(f.tile(u"fresh"_s), Qt::Key_Return);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-detail-sheet"_s);
        // The snack bar follows straight from this click; no yes-no dialog is answered in between.
        f.lists.click(u"mailbox-detail-delete"_s);
        QTRY_COMPARE(f.snack(), u"Deleted (1)"_s);
        QVERIFY(f.mailbox.messages().isEmpty());
        QVERIFY(f.lists.find<QWidget>(u"mailbox-empty"_s)->isVisible());
    }

    // A row's menu button says what it offers, in the app's language.
    void theRowsMenuButtonIsNamedForItsActions_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh") << true << u"邮件操作"_s;
        QTest::newRow("en") << false << u"Mail actions"_s;
    }

    void theRowsMenuButtonIsNamedForItsActions()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, name);
        MailboxFixture f(chinese);
        f.receive({{u"First"_s, false}});
        f.open();
        auto *menuButton = f.lists.find<MenuButton>(u"mailbox-actions-first"_s);
        // The pointer is tested before it is used, so a missing button fails the check instead of
        // crashing the lines below.
        QTRY_VERIFY(menuButton && menuButton->isVisible());
        QCOMPARE(menuButton->accessibleName(), name);
        QCOMPARE(menuButton->toolTip(), name);
    }

    void aRowsMenuTogglesAndDeletesWithoutAskingAndSurvivesAPull()
    {
        MailboxFixture f;
        // Unread starts at 1, as only "First" is unread. Toggling "second" from read to unread
        // makes it 2.
        f.receive({{u"First"_s, false}, {u"Second"_s, true}});
        f.open();
        // Kept to compare with the tile after the pull: the same pointer proves that the row was
        // updated and not rebuilt, which would take the open menu's button with it.
        MailboxTile *second = f.tile(u"second"_s);
        QVERIFY(f.chooseFromMenu(u"second"_s, u"toggleRead"_s));
        QTRY_COMPARE(f.mailbox.unreadCount(), 2);

        // A pull while the menu is open updates the rows in place and leaves the menu alone.
        auto *menuButton = f.lists.find<MenuButton>(u"mailbox-actions-second"_s);
        QTest::mouseClick(menuButton, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(menuButton));
        f.receive({{u"Third"_s, false}});
        QVERIFY(openPopupMenu(menuButton));
        QCOMPARE(f.tile(u"second"_s), second);
        QTRY_VERIFY(f.tile(u"third"_s)->isVisible());
        // The menu must be closed before chooseFromMenu() runs on this button again, or its wait
        // could be met by the old menu still being open.
        openPopupMenu(menuButton)->close();
        QTRY_VERIFY(!menuButton->isMenuOpen());

        QVERIFY(f.chooseFromMenu(u"second"_s, u"delete"_s));
        QTRY_COMPARE(f.snack(), u"Deleted (1)"_s);
        // The page is still on top once the snack bar shows, so deleting from a row's menu put no
        // dialog in the way.
        QCOMPARE(f.lists.topName(), u"mailbox-page"_s);
        QVERIFY(!f.mailbox.data().byId(u"second"_s));
    }

    void selectingAndDeletingSeveralMails()
    {
        MailboxFixture f;
        // Two unread and one read. Selecting must leave the unread count at 2, since a tap on a
        // row no longer opens the mail.
        f.receive({{u"One"_s, false}, {u"Two"_s, false}, {u"Three"_s, true}});
        MailboxPage *page = f.open();
        f.lists.click(u"mailbox-select-mode"_s);
        QVERIFY(page->isSelectionMode());
        QVERIFY(f.lists.find<QCheckBox>(u"mailbox-select-one"_s)->isVisible());
        QVERIFY(!f.lists.find<QWidget>(u"mailbox-actions-one"_s)->isVisible());
        QVERIFY(!f.button(u"mailbox-delete-selected"_s)->isEnabled());
        QCOMPARE(f.tip(u"mailbox-select-all"_s), u"Select all"_s);
        // One button does both jobs: with all 3 rows selected its tip and accessible name turn
        // into "Clear selection", and the next click empties the selection without leaving the
        // mode.
        f.lists.click(u"mailbox-select-all"_s);
        QCOMPARE(page->selectedIds().size(), 3);
        QCOMPARE(f.tip(u"mailbox-select-all"_s), u"Clear selection"_s);
        QCOMPARE(f.button(u"mailbox-select-all"_s)->accessibleName(), u"Clear selection"_s);
        f.lists.click(u"mailbox-select-all"_s);
        QVERIFY(page->selectedIds().isEmpty());
        QCOMPARE(f.tip(u"mailbox-select-all"_s), u"Select all"_s);
        // Still selecting with nothing selected; a tap on a row toggles it.
        QVERIFY(page->isSelectionMode());
        // The two ways to pick a row, a tap on the tile and a click on its checkbox, must feed the
        // same set of ids.
        QTest::mouseClick(f.tile(u"two"_s), Qt::LeftButton);
        QTest::mouseClick(f.lists.find<QCheckBox>(u"mailbox-select-three"_s), Qt::LeftButton);
        QCOMPARE(page->selectedIds(), (QSet<QString>{u"two"_s, u"three"_s}));
        QCOMPARE(f.mailbox.unreadCount(), 2);
        QCOMPARE(page->findChild<AppBar *>()->titleLabel()->text(), u"Selected (2)"_s);

        // Dismissed: nothing is deleted and the selection stays.
        f.lists.click(u"mailbox-delete-selected"_s);
        QTRY_COMPARE(f.lists.topName(), u"yes-no-dialog"_s);
        QCOMPARE(f.lists.find<QLabel>(u"dialog-message"_s)->text(),
                 u"This deletes 2 selected messages. It can't be undone."_s);
        f.lists.click(u"dialog-no"_s);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-page"_s);
        QCOMPARE(f.mailbox.messages().size(), 3);
        QVERIFY(page->isSelectionMode());

        f.lists.click(u"mailbox-delete-selected"_s);
        QTRY_COMPARE(f.lists.topName(), u"yes-no-dialog"_s);
        f.lists.click(u"dialog-yes"_s);
        QTRY_COMPARE(f.snack(), u"Deleted (2)"_s);
        // A confirmed delete ends selection mode by itself. Of the 3 mails only "one" remains, and
        // its menu button is back.
        QTRY_VERIFY(!page->isSelectionMode());
        QVERIFY(page->selectedIds().isEmpty());
        QCOMPARE(f.mailbox.messages().size(), 1);
        QVERIFY(f.lists.find<QWidget>(u"mailbox-actions-one"_s)->isVisible());

        // Pressing and holding a row for the platform's press-and-hold time starts selecting with
        // it, and letting go then opens nothing; the close button leaves.
        MailboxTile *one = f.tile(u"one"_s);
        // Asked for at run time, as the platform decides it. With an interval of 800 ms, say, the
        // steps below stop at 799 ms, where nothing may happen, and reach 800 ms, where selecting
        // starts. Fake timers make that edge exact.
        const std::chrono::milliseconds hold = PressAndHold::interval();
        QTest::mousePress(one, Qt::LeftButton);
        f.timers.advance(hold - 1ms);
        QVERIFY(!page->isSelectionMode());
        f.timers.advance(1ms);
        QVERIFY(page->isSelectionMode());
        QTest::mouseRelease(one, Qt::LeftButton);
        QCOMPARE(page->selectedIds(), QSet<QString>{u"one"_s});
        QCOMPARE(f.lists.topName(), u"mailbox-page"_s);
        QCOMPARE(f.tip(u"mailbox-exit-selection"_s), u"Cancel"_s);
        f.lists.click(u"mailbox-exit-selection"_s);
        QTRY_VERIFY(!page->isSelectionMode());
        QVERIFY(page->selectedIds().isEmpty());
        // "One" is still unread, which shows that neither the hold nor the release opened it.
        QCOMPARE(f.mailbox.unreadCount(), 1);

        // Let go just before that time, the press is a tap: the mail opens and selecting never starts.
        QTest::mousePress(one, Qt::LeftButton);
        f.timers.advance(hold - 1ms);
        QTest::mouseRelease(one, Qt::LeftButton);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-detail-sheet"_s);
        // Moves well past the moment the hold would have fired, so a timer left running after the
        // release would show up as selection mode.
        f.timers.advance(hold);
        QVERIFY(!page->isSelectionMode());
    }

    void mailTextsArePlainAndTemplatesUseTheirOwn()
    {
        // The text helpers take the language as an argument, so both languages are checked here;
        // the Chinese fixture matters for the sheet at the end.
        MailboxFixture f(true);
        MailMessage notice;
        notice.id = u"local:accountSignedIn:u1"_s;
        notice.mailTemplate = SystemMailTemplate::accountSignedIn;
        notice.category = MailCategory::account;
        // A mail with a template takes its title from the template, so this text must not appear.
        notice.title = u"ignored"_s;
        notice.createdAt = f.lists.clock.now();
        QCOMPARE(mailTitle(true, notice), u"账号已登录"_s);
        // No account has been given yet: the placeholder becomes empty and the quotes stay, "「」".
        // Once the parameter is set, the name stands between them.
        QCOMPARE(mailBody(true, notice), u"本设备已登录「」。若非本人操作，请及时修改密码。"_s);
        notice.params.insert(u"account"_s, u"ann"_s);
        QCOMPARE(mailBody(false, notice),
                 u"This device signed in as \u201cann\u201d. If this wasn't you, change your password."_s);
        QCOMPARE(mailCategoryLabel(false, MailCategory::account, f.lists.settings->nimboPreferences()), u"Account"_s);
        // This label is the name from the preferences, not a fixed word, so it is compared with
        // nimboNameOf() rather than a literal.
        QCOMPARE(mailCategoryLabel(true, MailCategory::nimbo, f.lists.settings->nimboPreferences()),
                 nimboNameOf(true, f.lists.settings->nimboPreferences()));

        // Lower-casing and removing spaces leaves this title as it is, so it is also the mail's
        // id. The tags must show as typed characters in both the row and the sheet.
        f.receive({{u"<b>x</b>"_s, false}});
        f.open();
        MailboxTile *tile = f.tile(u"<b>x</b>"_s);
        QCOMPARE(tile->findChildren<ClampedLabel *>().constFirst()->text(), u"<b>x</b>"_s);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-detail-sheet"_s);
        auto *title = f.lists.find<QLabel>(u"mailbox-detail-title"_s);
        QCOMPARE(title->text(), u"<b>x</b>"_s);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // receive() sets no category, so this is the label of the category a mail has by default.
        QCOMPARE(f.lists.find<QLabel>(u"mailbox-detail-category"_s)->text(), u"系统"_s);
    }

    void timeLabelsFollowTheCalendarAndTheLanguage_data()
    {
        // Kept as text and parsed in the test itself, because the time zone is only switched
        // there.
        QTest::addColumn<QString>("wallClock");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // Now is 00:30 on the day after the clocks went forward (Berlin, 29 March 2026).
        QTest::newRow("today") << u"2026-03-30T00:05:00"_s << u"今天 00:05"_s << u"Today 00:05"_s;
        // 14.5 hours earlier: a plain age check would call it today, but the calendar date has
        // changed.
        QTest::newRow("yesterday, less than 24 hours ago")
            << u"2026-03-29T10:00:00"_s << u"昨天 10:00"_s << u"Yesterday 10:00"_s;
        // The day 24 hours back is the 28th (an hour went missing), yet this is the calendar day before.
        QTest::newRow("yesterday across the change")
            << u"2026-03-29T00:45:00"_s << u"昨天 00:45"_s << u"Yesterday 00:45"_s;
        // Only 23 hours 31 minutes before now, because of the missing hour, yet two calendar days
        // back. It gets a date, not "Yesterday".
        QTest::newRow("the day before") << u"2026-03-28T23:59:00"_s << u"3月28日"_s << u"Mar 28"_s;
        // A different year adds the year to the label, even though only three months have passed.
        QTest::newRow("last year") << u"2025-12-31T08:00:00"_s << u"2025年12月31日"_s << u"Dec 31, 2025"_s;
    }

    void timeLabelsFollowTheCalendarAndTheLanguage()
    {
        QFETCH(QString, wallClock);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // The wall-clock times are read in Berlin, so only after the switch.
        test::ScopedTimeZone berlin("Europe/Berlin");
        const DateTime time = DateTime::parse(wallClock);
        // In Berlin summer time this is 22:30 UTC on the 29th, so the UTC date and the local date
        // differ.
        const DateTime now = DateTime::local(2026, 3, 30, 0, 30);
        QCOMPARE(mailTimeLabel(true, time, now), zh);
        QCOMPARE(mailTimeLabel(false, time, now), en);
        // A UTC time is shown in local time.
        QCOMPARE(mailTimeLabel(false, time.toUtc(), now), en);
    }

    void theMailButtonCountsUnreadMails()
    {
        MailboxFixture f;
        // Built before any mail arrives, so each later change has to reach it through the
        // controller. Declared after f, it is also destroyed before the controller it points to.
        MailboxEntryButton button(&f.mailbox, f.lists.scope);
        QCOMPARE(button.objectName(), u"home-mailbox-entry"_s);
        QCOMPARE(button.badgeText(), QString());
        QCOMPARE(button.accessibleName(), u"System mail"_s);
        QCOMPARE(button.toolTip(), u"System mail"_s);
        QList<std::pair<QString, bool>> mails;
        // 120 is past the badge's limit: the badge stops at "99+" while the accessible name gives
        // the exact count. 99 itself is still shown in full.
        for (int i = 0; i < 120; ++i)
            mails.append({u"Mail %1"_s.arg(i), false});
        f.receive(mails);
        QCOMPARE(button.badgeText(), u"99+"_s);
        QCOMPARE(button.accessibleName(), u"System mail, 120 unread"_s);
        // The button exists already, so its name must change with the language without being built
        // again.
        f.lists.scope.setLocalizations(AppLocalizations::chinese());
        QCOMPARE(button.accessibleName(), u"系统邮件，120 封未读"_s);
        QCOMPARE(unreadBadgeText(99), u"99"_s);
        test::await(f.mailbox.markAllRead());
        QCOMPARE(button.badgeText(), QString());
        QCOMPARE(button.accessibleName(), u"系统邮件"_s);
    }

    // The rows come from a shared helper; screenshots() relies on their "scheme" and "chinese"
    // columns and puts the row's tag into each picture's name.
    void screenshots_data() { test::addScreenshotLookRows(); }

    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        MailboxFixture f(chinese);
        f.lists.theme.setPalette(AppPalette::forId(scheme), false);
        const auto shoot = [&f, &tag](const QString &name) {
            test::saveScreenshot(f.lists.window, u"mail"_s, name + u'-' + tag);
        };
        // Opened before any mail exists, for the empty picture. The mails below then arrive while
        // the page is showing.
        MailboxPage *page = f.open();
        shoot(u"empty"_s);

        // Filed locally from a template, so it is unread. With the unread maintenance notice that
        // makes 2 unread; opening this one for the detail picture leaves 1, the number the
        // drawer's badge must show at the end.
        test::await(
            f.mailbox.receive(SystemMailTemplate::accountSignedIn, {{u"account"_s, u"ann@example.com"_s}}, u"u1"_s));
        f.receive({{chinese ? u"服务维护通知"_s : u"Scheduled maintenance"_s, false},
                   {chinese ? u"欢迎使用"_s : u"Welcome aboard"_s, true},
                   {u"<b>x</b>"_s, true}});
        QTRY_VERIFY(f.tile(u"local:accountSignedIn:u1"_s)->isVisible());
        shoot(u"mails"_s);
        test::saveFocusTour(f.lists.window, u"mail"_s, u"mails-"_s + tag);

        QTest::mouseClick(f.tile(u"local:accountSignedIn:u1"_s), Qt::LeftButton);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-detail-sheet"_s);
        shoot(u"detail"_s);
        QTest::keyClick(f.lists.top(), Qt::Key_Escape);
        QTRY_COMPARE(f.lists.topName(), u"mailbox-page"_s);

        f.lists.click(u"mailbox-select-mode"_s);
        // In selection mode this tap selects the row, so the picture has one marked mail.
        QTest::mouseClick(f.tile(u"<b>x</b>"_s), Qt::LeftButton);
        QVERIFY(page->isSelectionMode());
        shoot(u"selection"_s);
        // Checked in selection mode, where the page shows its most controls. A failure prints the
        // object name of the button that has no accessible name.
        for (QAbstractButton *control : page->findChildren<QAbstractButton *>()) {
            if (control->isVisible())
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        }

        // The drawer with the badge.
        f.lists.click(u"mailbox-exit-selection"_s);
        // Depth 1 means that only the home page is left, so the inbox is gone before the drawer is
        // shown over it.
        f.lists.window.navigator->maybePop();
        QTRY_COMPARE(f.lists.window.navigator->depth(), 1);
        auto *drawer = new HomeProfileDrawer({f.lists.settings->appearance(), f.lists.settings->account(),
                                              f.lists.settings->nimboPreferences(), f.lists.settings->preferences()},
                                             f.lists.scope, f.lists.clock, {}, &f.mailbox, f.lists.window.firstPage);
        // The test builds the drawer itself, so it also has to give it a size, refresh it and show
        // it.
        drawer->setGeometry(0, 0, 320, 600);
        drawer->refresh({});
        drawer->show();
        QTRY_VERIFY(drawer->isVisible());
        shoot(u"drawer"_s);
        auto *button = drawer->findChild<MailboxEntryButton *>(u"home-mailbox-entry"_s);
        QVERIFY(button);
        QCOMPARE(button->badgeText(), u"1"_s);
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end; without it the program doesn't link.
VELLORA_TEST_MAIN(MailboxPageTest)
#include "mailbox_page_test.moc"
