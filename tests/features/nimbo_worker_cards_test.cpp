// The Worker cards of the Nimbo settings page and what hangs off them: presence, the Start button
// and the menu, starting in a terminal through the host, unassigning, the guarded delete, and the
// self-check sheet with its fixes.
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "nimbo_fixture.h"
#include "support/fake_url_opener.h"
#include "support/fake_workspace_channel.h"
#include "support/test_main.h"
#include "ui/popup_menu.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// Needed for the presence column of the colour test, which passes the enum through QTest's data
// table.
Q_DECLARE_METATYPE(vellora::NimboWorkerPresence)

namespace {

// All tests here start with the set-up question answered, since its dialog would lie over the
// cards they click.
const QHash<QString, PrefValue> s_answered{{QString(SettingsKeys::workerSetupPromptAnswered), PrefValue(true)}};

// Gives the form #aarrggbb with the alpha first, so opaque red, 0xffff0000, becomes #ffff0000. The
// style sheets must write colours the same way for the search in them to succeed.
QString cssColor(QRgb color)
{
    return QColor::fromRgba(color).name(QColor::HexArgb);
}

struct CardsRig
{
    // Leaves out just the status check when asked to; releasing, deleting and help stay available.
    explicit CardsRig(NimboFixture &fixture, bool withCheck = true)
        : f(fixture)
        , channel(channels)
    {
        // Whatever folder a Worker names, access is granted to the temporary one. The exported
        // script therefore lands there, and paths such as /home/me/repo need not exist.
        channel.reply(u"beginAccess"_s, [this](const MethodCall &) { return MethodResult::value(folder.path()); });
        channel.reply(u"isAppStoreBuild"_s, MethodResult::value(false));
        NimboSettingsPageArgs args{.workers = &f.settings->workers(),
                                   .nimbo = &f.settings->nimboPreferences(),
                                   .account = &f.settings->account(),
                                   .channels = &channels,
                                   .localization = &f.scope,
                                   .clock = &f.clock};
        if (withCheck) {
            args.checkStatus = [this](std::optional<QString> id) -> QCoro::Task<bool> {
                checked.append(id.value_or(QString()));
                co_return true;
            };
        }
        // Reads the number when called, so setting it to 3 after the first use changes the second.
        args.releaseWorkerTasks = [this](NimboWorker) -> QCoro::Task<int> { co_return released; };
        // No text means the delete went through; a text is the refusal to show. The callback just
        // notes the id and leaves the registry alone, so whether a Worker disappears is up to the
        // caller.
        args.deleteWorker = [this](NimboWorker worker) -> QCoro::Task<std::optional<QString>> {
            deleted.append(worker.id);
            co_return refusal;
        };
        args.openHelp = [this](QWidget *) { browser.open(QUrl(u"https://vellora.example/help/nimbo/"_s)); };
        page = new NimboSettingsPage(std::move(args));
        pushed = std::make_unique<Started<std::optional<std::monostate>>>(
            start(f.window.navigator->push<std::monostate>(page)));
        QTRY_VERIFY(page->isVisible());
    }

    // The page and whatever it opened close while the host channel still exists.
    ~CardsRig()
    {
        // Takes down the page with any menu, sheet or dialog above it in one step, with no
        // animation to wait for. Members are destroyed after this body, so the channel is still
        // there while the wait below lets the push task finish.
        f.window.navigator->popUntilFirst(Transition::instant);
        (void)QTest::qWaitFor([this] { return pushed->done(); });
    }

    // The card scrolled into view (a click goes where the pointer is, as a user's does).
    NimboWorkerTile *tile(const NimboWorker &worker) const
    {
        // Null for a Worker without a card; that is passed on, so a test can also ask whether the
        // card exists.
        NimboWorkerTile *card = page->workerTile(worker.id);
        if (card)
            page->findChild<QScrollArea *>(u"nimbo-settings-scroll"_s)->ensureWidgetVisible(card, 0, 0);
        return card;
    }
    // The card laid out and in view, ready for the pointer.
    NimboWorkerTile *settled(const NimboWorker &worker) const
    {
        // Layout requests and the route's queued re-layout first.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        (void)QTest::qWaitFor([&] {
            // A child widget that Qt has not laid out yet is 100 pixels wide, so a greater width
            // shows that the layout has run. The card is looked up on each try, which also scrolls
            // it back into view if the layout moved it.
            NimboWorkerTile *card = tile(worker);
            return card && card->isVisible() && card->width() > 100 && card->menuButton()->width() > 0;
        });
        return tile(worker);
    }
    // The names repeat from card to card, so the search begins at this Worker's own. The card must
    // exist, as its pointer is not checked.
    template<typename T = QWidget>
    T *in(const NimboWorker &worker, const QString &name) const
    {
        return tile(worker)->findChild<T *>(name);
    }
    // Opens the card's menu and answers its entries' keys, leaving it open.
    QStringList openMenu(const NimboWorker &worker) const
    {
        MenuButton *button = settled(worker)->menuButton();
        // A menu from an earlier step may still be closing, and a click now would meet that one.
        // If it never closes, the empty list makes the caller's comparison fail.
        if (!QTest::qWaitFor([button] { return !button->isMenuOpen(); }))
            return {};
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The menu opens some time after the click, so it is asked for until it appears.
        if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(tile(worker)->menuButton())) != nullptr; }))
            return {};
        QStringList keys;
        for (QAction *action : menu->actions())
            keys.append(action->objectName());
        return keys;
    }
    // Works on the menu that openMenu() left open, so the two go in pairs. Without an open menu
    // the whole test program stops, because the steps after it would mean nothing.
    void choose(const NimboWorker &worker, const QString &key) const
    {
        QMenu *menu = openPopupMenu(tile(worker)->menuButton());
        if (!menu)
            qFatal("no menu open");
        for (QAction *action : menu->actions()) {
            // A key that is not in the menu triggers nothing, and the test then fails while
            // waiting for the effect.
            if (action->objectName() == key)
                action->trigger();
        }
        // An action triggered from code does not close the popup as a user's click would.
        menu->close();
    }

    NimboFixture &f;
    QTemporaryDir folder;
    // Declared before the channel, which is built on it: members are made in this order and
    // destroyed in reverse.
    MethodChannelRegistry channels;
    FakeWorkspaceChannel channel;
    FakeUrlOpener browser;
    QStringList checked;
    QStringList deleted;
    int released = 0;
    std::optional<QString> refusal;
    QPointer<NimboSettingsPage> page;
    std::unique_ptr<Started<std::optional<std::monostate>>> pushed;
};

} // namespace

class NimboWorkerCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The dot and the status line take the colour of the presence; online hides Start.
    void presenceColours_data()
    {
        QTest::addColumn<NimboWorkerPresence>("presence");
        // The role is a word and not a colour, so the table stays right under another palette.
        // Both online states share the accent, and offline and unknown share the muted ink.
        QTest::addColumn<QString>("role");
        QTest::newRow("online") << NimboWorkerPresence::onlineIdle << u"accent"_s;
        QTest::newRow("running") << NimboWorkerPresence::onlineRunning << u"accent"_s;
        QTest::newRow("stale") << NimboWorkerPresence::stale << u"warning"_s;
        QTest::newRow("offline") << NimboWorkerPresence::offline << u"muted"_s;
        QTest::newRow("unknown") << NimboWorkerPresence::unknown << u"muted"_s;
    }
    void presenceColours()
    {
        QFETCH(NimboWorkerPresence, presence);
        QFETCH(QString, role);
        NimboFixture f(false, s_answered);
        const NimboWorker studio = f.addWorker(u"Studio"_s);
        // Ninety seconds in the past is enough to count as stale. Like the other states it is set
        // before the page is built, so the test looks at the card's first colours.
        if (presence == NimboWorkerPresence::stale) {
            // A heartbeat older than a minute in the local mailbox.
            f.settings->updateNimboWorkerSnapshot(studio.id, {.heartbeatAt = f.clock.now().addSeconds(-90)});
        } else {
            f.presence(studio, presence);
        }
        CardsRig rig(f);
        const AppPalette &palette = currentAppPalette();
        const QRgb expected = role == u"accent"_s    ? palette.accent
                              : role == u"warning"_s ? palette.warning
                                                     : palette.mutedInk;
        // The style sheet may hold more than the colour, so it is searched and not compared as a
        // whole.
        QVERIFY(rig.in(studio, u"nimbo-worker-dot"_s)->styleSheet().contains(cssColor(expected)));
        QVERIFY(rig.in<QLabel>(studio, u"nimbo-worker-status"_s)->styleSheet().contains(cssColor(expected)));
    }

    // The default name the system gave a Worker is said in the screen's language, on the card
    // and to a screen reader; the stored name stays as it was.
    void aDefaultNameInTheScreensLanguage()
    {
        // The stored text is the Chinese default both times. A Chinese screen shows it unchanged,
        // an English one translates it, and the last check makes sure that showing it never
        // rewrote it.
        for (const bool chinese : {false, true}) {
            NimboFixture f(chinese, s_answered);
            const NimboWorker worker = f.addWorker(u"默认 Worker"_s);
            CardsRig rig(f);
            const QString shown = chinese ? u"默认 Worker"_s : u"Default Worker"_s;
            QCOMPARE(rig.in<QLabel>(worker, u"nimbo-worker-name"_s)->text(), shown);
            QCOMPARE(rig.tile(worker)->accessibleName(), shown);
            QCOMPARE(f.settings->nimboWorkerById(worker.id)->name, u"默认 Worker"_s);
        }
    }

    // A card with a folder here: Start while not online, Launch in the menu even when online. One
    // without: no Start, no logs, no launch. The menu survives the mailbox polls.
    void whatACardOffers()
    {
        NimboFixture f(false, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        // No folder, disabled and with another agent: each of these three facts has its own part
        // in the line under the name. The first Worker, enabled and with a folder, shows just its
        // agent and the last part of its path.
        const NimboWorker studio = f.addWorker(u"Studio"_s, std::nullopt, false, NimboAgentProvider::cursorAgent);
        CardsRig rig(f);
        QCOMPARE(rig.in<QLabel>(mac, u"nimbo-worker-facts"_s)->text(), u"Codex · repo"_s);
        QCOMPARE(rig.in<QLabel>(studio, u"nimbo-worker-facts"_s)->text(),
                 u"Cursor Agent · Disabled · No local workspace bound"_s);
        QVERIFY(rig.tile(mac)->launchButton()->isVisible());
        QCOMPARE(rig.tile(mac)->launchButton()->text(), u"Start"_s);
        QVERIFY(!rig.tile(studio)->launchButton()->isVisible());
        // Never started, this Worker fails on running, heartbeat and agent, while its folder is in
        // order.
        QCOMPARE(rig.in<QPushButton>(mac, u"nimbo-worker-checks-entry"_s)->text(), u"3 to fix · tap"_s);
        QCOMPARE(rig.tile(mac)->menuButton()->accessibleName(), u"More Worker actions"_s);

        // Logs and launch are missing because both need a local folder. What remains works on the
        // registry and the tasks, so it needs none.
        QCOMPARE(rig.openMenu(studio), (QStringList{u"openChecks"_s, u"releaseTasks"_s, u"delete"_s}));
        openPopupMenu(rig.tile(studio)->menuButton())->close();

        // Kept from before the polls, to show afterwards that the card and its open menu are still
        // the same ones.
        NimboWorkerTile *card = rig.tile(mac);
        QCOMPARE(rig.openMenu(mac),
                 (QStringList{u"viewLogs"_s, u"openChecks"_s, u"launch"_s, u"releaseTasks"_s, u"delete"_s}));
        // The first heartbeat already brings the Worker online, so the card changes its colours,
        // its Start button and its self-check text while the menu is open above it.
        for (int poll = 0; poll < 3; ++poll) {
            f.clock.advanceSeconds(3);
            f.heartbeat(mac);
        }
        QCOMPARE(rig.tile(mac), card);
        QVERIFY(openPopupMenu(card->menuButton()));
        openPopupMenu(card->menuButton())->close();
        // Closing is waited for, so the next openMenu() starts from a closed menu.
        QTRY_VERIFY(!openPopupMenu(card->menuButton()));

        QVERIFY(!card->launchButton()->isVisible());
        QCOMPARE(rig.in<QPushButton>(mac, u"nimbo-worker-checks-entry"_s)->text(), u"Self-check passed"_s);
        QVERIFY(rig.openMenu(mac).contains(u"launch"_s));
        openPopupMenu(card->menuButton())->close();
    }

    // Start exports the script into the granted folder and has the host open a terminal; a
    // refusal shows the host's reason, hidden after the usual time.
    void startingInATerminal()
    {
        NimboFixture f(false, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        CardsRig rig(f);
        // A mouse click goes by position, so the card has to be laid out and in view first.
        QTest::mouseClick(rig.settled(mac)->launchButton(), Qt::LeftButton);
        QTRY_COMPARE(snackBarText(rig.page),
                     u"Started · keep this terminal window open; closing it puts the Worker off duty."_s);
        QVERIFY(QFile::exists(rig.folder.filePath(u".nimbo/nimbo-worker.sh"_s)));
        const QStringList methods = rig.channel.methods();
        // Access to the folder is taken before any other host call and given back after the last,
        // so both writing the script and opening the terminal fall in between.
        QCOMPARE(methods.first(), u"beginAccess"_s);
        QCOMPARE(methods.last(), u"endAccess"_s);
        // Methods and calls are in the same order, so an index found in one list is good for the
        // other. The command must name the Worker by its id together with its agent.
        const QString command = rig.channel.calls()
                                    .at(methods.indexOf(u"launchInTerminal"_s))
                                    .arguments.toMap()
                                    .value(u"command"_s)
                                    .toString();
        QVERIFY2(command.contains(u"--worker-id "_s + mac.id + u" --provider codex"_s), qPrintable(command));
        // The button is disabled while a launch runs. Without this wait the key press further down
        // could meet a button that ignores it.
        QTRY_VERIFY(rig.tile(mac)->launchButton()->isEnabled());

        Route::of(rig.page)->snackBars()->clear();
        // Replaces the host's answer for the next launch; the part in capitals is a code, and the
        // message shows just the sentence.
        rig.channel.reply(u"launchInTerminal"_s, MethodResult::error(u"LAUNCH_FAILED"_s, u"No terminal program."_s));
        rig.tile(mac)->launchButton()->setFocus();
        QTest::keyClick(rig.tile(mac)->launchButton(), Qt::Key_Space);
        QTRY_COMPARE(snackBarText(rig.page), u"Launch failed: No terminal program."_s);
        // The message carries no button of its own, so there is nothing to press to close or
        // repeat.
        QVERIFY(!Route::of(rig.page)->snackBars()->currentBar()->findChild<QPushButton *>());
        // After a failed launch the button returns to its first text, ready for another try.
        QTRY_COMPARE(rig.tile(mac)->launchButton()->text(), u"Start"_s);
    }

    // Unassigning says how many, or that there were none; a refused delete shows the root's
    // words and keeps the Worker.
    void releaseAndDelete()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        CardsRig rig(f);
        // With the number left at 0, the message says that nothing was queued instead of reporting
        // zero tasks.
        rig.openMenu(mac);
        rig.choose(mac, u"releaseTasks"_s);
        QTRY_COMPARE(snackBarText(rig.page), u"「Mac」名下没有排队中的任务"_s);
        Route::of(rig.page)->snackBars()->clear();
        rig.released = 3;
        rig.openMenu(mac);
        rig.choose(mac, u"releaseTasks"_s);
        QTRY_COMPARE(snackBarText(rig.page), u"已把「Mac」名下 3 条排队任务改为未指派"_s);
        Route::of(rig.page)->snackBars()->clear();

        rig.refusal = u"「Mac」还有 1 条任务在执行，先中断或等它跑完再删除。"_s;
        rig.openMenu(mac);
        rig.choose(mac, u"delete"_s);
        // The refusal comes from the callback, so the question is asked first and must be answered
        // with yes to get that far.
        QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
        f.click(u"nimbo-delete-worker-yes"_s);
        QTRY_COMPARE(snackBarText(rig.page), *rig.refusal);
        // One id means the root was asked once and its refusal was not tried again. The Worker and
        // its card are still there afterwards.
        QCOMPARE(rig.deleted, QStringList{mac.id});
        QVERIFY(f.settings->nimboWorkerById(mac.id));
        QVERIFY(rig.tile(mac));
    }

    // Three Workers give their rows, fixes and summaries; the fixes close the sheet first.
    void theSelfCheck()
    {
        NimboFixture f(false, s_answered);
        const NimboWorker online = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        const NimboWorker fresh = f.addWorker(u"Laptop"_s, u"/home/me/notes"_s);
        const NimboWorker off = f.addWorker(u"Studio"_s, std::nullopt, false);
        // Sent before the page opens, so the three Workers start as online, never started, and
        // disabled without a folder.
        f.heartbeat(online);
        CardsRig rig(f);

        struct Row
        {
            QString key;
            QString detail;
            QString fix;
        };
        // Reads the sheet that is open now. A check without a row is skipped, so positions shift
        // when one is missing: the agent is at index 3 just where all four rows show. An empty fix
        // means the row has no button.
        const auto rowsOf = [&f] {
            QList<Row> rows;
            for (const char *key : {"workspace", "running", "heartbeat", "agent"}) {
                auto *row = f.find(u"nimbo-check-"_s + QLatin1StringView(key));
                if (!row)
                    continue;
                auto *fix = row->findChild<QPushButton *>();
                rows.append({QString::fromLatin1(key), row->findChild<QLabel *>(u"nimbo-check-detail"_s)->text(),
                             fix ? fix->text() : QString()});
            }
            return rows;
        };
        // Opens the sheet from the card and waits for it, so each use must begin with the settings
        // page on top.
        const auto open = [&](const NimboWorker &worker) {
            QTest::mouseClick(rig.settled(worker)->findChild<QPushButton *>(u"nimbo-worker-checks-entry"_s),
                              Qt::LeftButton);
            QTRY_COMPARE(f.topName(), u"nimbo-worker-checks"_s);
        };

        open(online);
        QCOMPARE(f.find<QLabel>(u"nimbo-checks-summary"_s)->text(), u"All set."_s);
        QList<Row> rows = rowsOf();
        // The agent's row is left out for a Worker that is online, which leaves three, none of
        // them with a fix.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).detail, u"Bound: repo"_s);
        QCOMPARE(rows.at(1).detail, u"Online."_s);
        for (const Row &row : rows)
            QVERIFY2(row.fix.isEmpty(), qPrintable(row.key));
        f.click(u"nimbo-checks-cancel"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);

        open(fresh);
        // Four rows but three to fix: the folder is bound, while running, heartbeat and agent each
        // offer a button.
        QCOMPARE(f.find<QLabel>(u"nimbo-checks-summary"_s)->text(), u"3 to fix"_s);
        rows = rowsOf();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(1).fix, u"Start Worker"_s);
        QCOMPARE(rows.at(2).detail, u"No heartbeat yet: it has never started."_s);
        QCOMPARE(rows.at(2).fix, u"Check again"_s);
        QCOMPARE(rows.at(3).fix, u"See install steps"_s);
        f.click(u"nimbo-check-fix-agent"_s);
        QTRY_COMPARE(rig.browser.opened, QList<QUrl>{QUrl(u"https://vellora.example/help/nimbo/"_s)});
        // Read without waiting: by the time help has opened, the sheet is already closed.
        QCOMPARE(f.topName(), u"nimbo-settings-page"_s);
        open(fresh);
        // Using a fix closed the sheet, so it was opened again for this one. The check asks for
        // this Worker alone.
        f.click(u"nimbo-check-fix-heartbeat"_s);
        QTRY_COMPARE(rig.checked, QStringList{fresh.id});

        // The folder comes first here. The running row says what to do but has no button, and the
        // folder's fix leads to the Worker's editor, which is left without saving.
        open(off);
        rows = rowsOf();
        QCOMPARE(rows.at(0).fix, u"Choose folder"_s);
        QCOMPARE(rows.at(1).detail, u"Disabled — enable it first."_s);
        QCOMPARE(rows.at(1).fix, QString());
        f.click(u"nimbo-check-fix-workspace"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-editor"_s);
        f.click(u"nimbo-worker-cancel"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
    }

    // Where the page may not check (opened from the editor), "Check again" only closes.
    void aMissingFixOnlyCloses()
    {
        NimboFixture f(false, s_answered);
        const NimboWorker fresh = f.addWorker(u"Laptop"_s, u"/home/me/notes"_s);
        // No status check is handed in, yet the sheet still shows the button, so pressing it must
        // do no harm.
        CardsRig rig(f, false);
        QTest::mouseClick(rig.settled(fresh)->findChild<QPushButton *>(u"nimbo-worker-checks-entry"_s), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-checks"_s);
        f.click(u"nimbo-check-fix-heartbeat"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        // Runs what is still queued before the test claims that no message appeared; the last line
        // adds that the host was not called either.
        QCoreApplication::processEvents();
        QCOMPARE(snackBarText(rig.page), QString());
        QVERIFY(rig.channel.calls().isEmpty());
    }
};

VELLORA_TEST_MAIN(NimboWorkerCardsTest)
#include "nimbo_worker_cards_test.moc"
