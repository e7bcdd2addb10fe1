// The Nimbo settings page over a real settings controller, driven through its widgets: the name
// dialog, the intro card, what a Worker's row offers, the status check and the set-up guide, all
// updated in place as the controller changes.
#include "features/nimbo/nimbo_intro_card.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/worker_setup_guide.h"
#include "nimbo_fixture.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"

#include <QCheckBox>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// With this flag stored, the set-up question does not open over the page, so clicks reach the
// page's own widgets. The tests about that question build their fixture without it.
const QHash<QString, PrefValue> s_answered{{QString(SettingsKeys::workerSetupPromptAnswered), PrefValue(true)}};

// What the root's status check does in a test: notes the Worker, may change the registry first,
// then answers or fails.
struct FakeCheck
{
    // Ids in call order. A check without an id is noted as "<all>", so comparing the whole list
    // also catches a check that was not limited to one Worker.
    QStringList asked;
    // Runs before the failure or the answer is given, so a heartbeat sent from here is already in
    // the controller when the page reads the status after the check.
    std::function<void()> before;
    bool answer = true;
    // Wins over the answer when set; a null pointer means the check does not fail.
    std::exception_ptr failure;
};

// Builds the page over the fixture's controller, pushes it on the navigator and waits until it
// shows. A test then acts on the widgets and reads the outcome from the controller, from the
// shared FakeCheck or from the help counter. The rig refers to the fixture without owning it, so
// the fixture must live longer; a second rig on the same fixture is how a test reopens the page
// with the settings kept.
struct PageRig
{
    // Without callbacks the page gets neither the status check nor the task release, which is what
    // switches those two offers off in its rows. Delete and help are handed in either way.
    explicit PageRig(NimboFixture &fixture, bool withCallbacks = true)
        : f(fixture)
    {
        NimboSettingsPageArgs args{.workers = &f.settings->workers(),
                                   .nimbo = &f.settings->nimboPreferences(),
                                   .account = &f.settings->account(),
                                   .localization = &f.scope,
                                   .clock = &f.clock};
        if (withCallbacks) {
            // The closure keeps its own share of the FakeCheck, so the page can call it without
            // going through the rig, while a test changes the same object between two clicks
            // through the check member.
            args.checkStatus = [check = check](std::optional<QString> id) -> QCoro::Task<bool> {
                // Noted first, so a check that goes on to fail still counts as asked.
                check->asked.append(id.value_or(u"<all>"_s));
                if (check->before)
                    check->before();
                // Thrown inside a coroutine, the exception is kept in the task and comes out where
                // the page awaits it, not at the call that started the check.
                if (check->failure)
                    std::rethrow_exception(check->failure);
                co_return check->answer;
            };
            args.releaseWorkerTasks = [](NimboWorker) -> QCoro::Task<int> { co_return 0; };
        }
        // Every opener hands in the guarded delete.
        args.deleteWorker = [](NimboWorker) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // Counts through this, so the rig must stay alive and in place for as long as the page can
        // open help.
        args.openHelp = [this](QWidget *) { ++helpOpened; };
        page = new NimboSettingsPage(std::move(args));
        // The push gives a task that finishes when the page leaves the navigator. Keeping it lets
        // leave() and the tests wait for that moment; the page hands back no value worth reading.
        pushed = std::make_unique<Started<std::optional<std::monostate>>>(
            start(f.window.navigator->push<std::monostate>(page)));
        // The macro returns from the constructor alone when it times out, so the test body still
        // runs. If the page never showed, this failure is the one to read first.
        QTRY_VERIFY(page->isVisible());
    }

    // Searches below the page at any depth and answers null when nothing has that name. Dialogs
    // are looked up through the fixture instead.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return page->findChild<T *>(name);
    }
    QString title() const { return page->findChild<AppBar *>()->titleLabel()->text(); }
    SettingsTile *tile(const QString &name) const { return find<SettingsTile>(name); }
    // The Worker's id is part of the object name, which tells the rows apart. The answer is null
    // once the row is gone, and the deletion test waits for exactly that.
    QWidget *row(const NimboWorker &worker) const { return find(u"nimbo-worker-row-"_s + worker.id); }
    // Each row uses the same name for its button, so the search starts in the Worker's row. That
    // row must exist, since its pointer is used unchecked; the same holds for status().
    IconButton *refresh(const NimboWorker &worker) const
    {
        return row(worker)->findChild<IconButton *>(u"nimbo-worker-refresh"_s);
    }
    QString status(const NimboWorker &worker) const
    {
        return row(worker)->findChild<QLabel *>(u"nimbo-worker-status"_s)->text();
    }
    // Waits for the push task too, so that the page has really left before the rig goes out of
    // scope or the settings are read.
    void leave()
    {
        f.window.navigator->maybePop();
        QTRY_VERIFY(pushed->done());
    }

    NimboFixture &f;
    std::shared_ptr<FakeCheck> check = std::make_shared<FakeCheck>();
    int helpOpened = 0;
    // A QPointer owns nothing and turns null when the page is destroyed, so the rig must not
    // delete the page itself.
    QPointer<NimboSettingsPage> page;
    std::unique_ptr<Started<std::optional<std::monostate>>> pushed;
};

} // namespace

class NimboSettingsPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The name dialog: the field stops at 12 units, a name the controller refuses keeps the dialog
    // open with the reason, a saved name shows everywhere, an empty one brings the default back.
    void theNameDialog()
    {
        // The first argument picks Chinese, the second seeds the stored preferences.
        NimboFixture f(true, s_answered);
        PageRig p(f);
        QCOMPARE(p.title(), u"DOdiz设置"_s);
        // The dialog is opened by keyboard here and by mouse further down, so both ways into it
        // are covered.
        p.tile(u"nimbo-name-tile"_s)->setFocus();
        QTest::keyClick(p.tile(u"nimbo-name-tile"_s), Qt::Key_Return);
        QTRY_COMPARE(f.topName(), u"nimbo-name-dialog"_s);
        auto *field = f.find<TextField>(u"nimbo-name-field"_s);
        QTRY_VERIFY(field->hasFocus());
        // With no custom name stored, the default appears as placeholder and not as text; saving
        // the untouched field would not store it as a name.
        QCOMPARE(field->placeholderText(), u"DOdiz"_s);
        // Fourteen letters, a to n, are typed; the field keeps the first twelve, a to l, and drops
        // m and n.
        QTest::keyClicks(field, u"abcdefghijklmn"_s);
        QCOMPARE(field->text(), u"abcdefghijkl"_s);

        // Twelve characters of two units each are 24 units: refused, nothing stored.
        QString foxes;
        for (int i = 0; i < 12; ++i)
            foxes += u"\U0001F98A"_s;
        // Text set from code gets past the limit that applies to typing, as the size of 24
        // confirms. That is needed to reach the controller's own refusal.
        field->setText(foxes);
        QCOMPARE(field->text().size(), 24);
        f.click(u"nimbo-name-save"_s);
        QCOMPARE(f.topName(), u"nimbo-name-dialog"_s);
        QCOMPARE(f.top()->findChild<FieldFrame *>()->errorText(), u"名字不能超过 12 个字。"_s);
        // Still the empty string, which stands for "no custom name": the refused text left no
        // trace.
        QCOMPARE(f.settings->nimboName(), QString());

        field->setText(u"小云"_s);
        // Return in the field saves just as the button does, and this time the dialog closes.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        QCOMPARE(f.settings->nimboName(), u"小云"_s);
        QCOMPARE(p.title(), u"小云设置"_s);
        QCOMPARE(p.tile(u"nimbo-name-tile"_s)->title(), u"小云"_s);
        QVERIFY(p.tile(u"nimbo-mutterings-toggle"_s)->subtitle().contains(u"小云"_s));

        QTest::mouseClick(p.tile(u"nimbo-name-tile"_s), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), u"nimbo-name-dialog"_s);
        // The second dialog is made with the current name: it appears in the title and is already
        // filled in, so clearing the field is a deliberate step.
        QCOMPARE(f.find<QLabel>(u"dialog-title"_s)->text(), u"给小云改名"_s);
        // Looked up again, because the earlier pointer belonged to the dialog that has closed.
        field = f.find<TextField>(u"nimbo-name-field"_s);
        QCOMPARE(field->text(), u"小云"_s);
        field->clear();
        f.click(u"nimbo-name-save"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        QCOMPARE(p.title(), u"DOdiz设置"_s);
        QCOMPARE(p.tile(u"nimbo-name-tile"_s)->title(), u"DOdiz"_s);
        QVERIFY(p.tile(u"nimbo-mutterings-toggle"_s)->subtitle().contains(u"DOdiz"_s));
        // The intro card repeats the name in one of its labels. The labels are searched by their
        // text, so the test does not depend on their order or number.
        const QList<QLabel *> labels = p.find(u"nimbo-intro-tips"_s)->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QLabel *l) { return l->text() == u"DOdiz是谁"; }));
    }

    // The same tile pointer serves from start to end: on at first, off by click, on again through
    // the controller, off by the Space key. A page that made a new tile on a change would fail
    // here.
    void theMutterSwitch()
    {
        NimboFixture f(false, s_answered);
        PageRig p(f);
        SettingsTile *mutter = p.tile(u"nimbo-mutterings-toggle"_s);
        // On although the test stored nothing for it.
        QVERIFY(mutter->isChecked());
        QCOMPARE(mutter->accessibleName(), u"Mutter when idle"_s);
        QTest::mouseClick(mutter, Qt::LeftButton);
        QVERIFY(!f.settings->nimboMutteringsEnabled());
        // A change made elsewhere shows here.
        f.settings->setNimboMutteringsEnabled(true);
        QVERIFY(mutter->isChecked());
        mutter->setFocus();
        QTest::keyClick(mutter, Qt::Key_Space);
        QVERIFY(!f.settings->nimboMutteringsEnabled());
    }

    // The last column is what must end up stored, and it is true just where both actions happen:
    // the tick alone is dropped when the page is left, and Got it alone hides the card for this
    // opening.
    void theIntroCard_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("gotIt");
        QTest::addColumn<bool>("stored");
        QTest::newRow("tick, Got it") << true << true << true;
        QTest::newRow("Got it alone") << false << true << false;
        QTest::newRow("tick, then leave") << true << false << false;
    }

    void theIntroCard()
    {
        QFETCH(bool, tick);
        QFETCH(bool, gotIt);
        QFETCH(bool, stored);
        NimboFixture f(true, s_answered);
        {
            // The inner scope ends the first rig before the second opens. The fixture outside it
            // carries the settings and stored preferences across.
            PageRig p(f);
            QWidget *card = p.find(u"nimbo-intro-tips"_s);
            QVERIFY(card->isVisible());
            if (tick)
                QTest::mouseClick(p.find<QCheckBox>(u"nimbo-intro-never-show"_s), Qt::LeftButton);
            if (gotIt) {
                QTest::mouseClick(p.find<QPushButton>(u"nimbo-intro-got-it"_s), Qt::LeftButton);
                QVERIFY(!card->isVisible());
            }
            p.leave();
        }
        QCOMPARE(f.settings->hideNimboIntroTips(), stored);
        // Looks for the key itself, not just its value: in the two unstored cases nothing at all
        // may be written, not even false.
        QCOMPARE(f.prefs.value(QString(SettingsKeys::hideNimboIntroTips)).has_value(), stored);
        // A second opening shows what lasts. After Got it alone, for example, the card was hidden
        // above and is back here.
        PageRig again(f);
        QCOMPARE(again.find(u"nimbo-intro-tips"_s)->isVisible(), !stored);
    }

    // The rows follow three rules. A status check needs the callback and either a signed-in
    // account or a local folder. Logs and launch need the folder alone. Releasing tasks needs just
    // its callback. So "signed in, no folder" may check but not launch, and the editor's row may
    // launch but not check, although it is signed in with a folder.
    void whatARowOffers_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("release");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("logsAndLaunch");
        QTest::newRow("editor: nothing but the folder's") << false << false << true << true << false << true;
        QTest::newRow("signed out, no folder") << true << true << false << false << false << false;
        QTest::newRow("signed out, folder") << true << true << false << true << true << true;
        QTest::newRow("signed in, no folder") << true << false << true << false << true << false;
        QTest::newRow("signed in, folder") << true << true << true << true << true << true;
    }

    // Tests the decision as a plain function, without a page. Comparing whole structs means one
    // wrong offer fails the case.
    void whatARowOffers()
    {
        QFETCH(bool, check);
        QFETCH(bool, release);
        QFETCH(bool, signedIn);
        QFETCH(bool, folder);
        QFETCH(bool, refresh);
        QFETCH(bool, logsAndLaunch);
        const NimboWorkerRowOffers offers = nimboWorkerRowOffers(
            {.hasCheckStatus = check, .hasReleaseTasks = release, .signedIn = signedIn, .hasLocalWorkspace = folder});
        QCOMPARE(offers, (NimboWorkerRowOffers{.refreshStatus = refresh,
                                               .viewLogs = logsAndLaunch,
                                               .launch = logsAndLaunch,
                                               .releaseTasks = release}));
    }

    // On the page (signed out): the check button only where the page may check.
    void theRowsShowTheCheckWhereOffered()
    {
        NimboFixture f(true, s_answered);
        // Signed out, the folder is what makes the difference between these two Workers: the first
        // can be checked through it, the second has no way to be checked.
        const NimboWorker here = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        const NimboWorker elsewhere = f.addWorker(u"Studio"_s);
        {
            PageRig p(f);
            QVERIFY(p.refresh(here)->isVisible());
            QVERIFY(!p.refresh(elsewhere)->isVisible());
            QCOMPARE(p.refresh(here)->accessibleName(), u"检查执行状态"_s);
            QVERIFY(p.page->canRefreshWorker(here));
            QCOMPARE(p.page->rowOffers(here).releaseTasks, true);
            p.leave();
        }
        // Same Worker, same folder, but no callbacks, so the missing button can come from nothing
        // else.
        PageRig fromEditor(f, false);
        QVERIFY(!fromEditor.refresh(here)->isVisible());
        QCOMPARE(fromEditor.page->rowOffers(here).releaseTasks, false);
    }

    // A check answers nothing when refused, the status read after it when it ran, and why when it
    // failed (in words, never a code's name).
    void theStatusCheck()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        PageRig p(f);
        QCOMPARE(p.status(mac), u"尚未检测到终端心跳。"_s);

        p.check->answer = false;
        QTest::mouseClick(p.refresh(mac), Qt::LeftButton);
        QTRY_COMPARE(p.check->asked, QStringList{mac.id});
        // Waiting for an empty text would succeed at once and prove nothing. The events left after
        // the check are run first, so that a message would have had its chance to appear.
        QCoreApplication::processEvents();
        QCOMPARE(snackBarText(p.page), QString());

        p.check->answer = true;
        // The heartbeat arrives during the check and brings one queued task, t1. The row said "no
        // heartbeat" before the click, so the text with 1 task can only come from a status read
        // after the check.
        p.check->before = [&f, mac] { f.heartbeat(mac, {u"t1"_s}); };
        p.refresh(mac)->setFocus();
        QTest::keyClick(p.refresh(mac), Qt::Key_Space);
        QTRY_COMPARE(snackBarText(p.page), u"在线，队列中有 1 个待领取任务。"_s);
        QCOMPARE(p.status(mac), u"在线，队列中有 1 个待领取任务。"_s);

        // One error carries a code, the other its own sentence. Both get the same prefix, and the
        // code is turned into catalogue words.
        const QList<std::pair<std::exception_ptr, QString>> failures{
            {std::make_exception_ptr(AppError(AppErrorCode::syncAlreadyRunning)),
             u"检查失败：已有同步进行中，请稍后再试。"_s},
            {std::make_exception_ptr(StateError(u"无法访问工作区，请重新选择该目录。"_s)),
             u"检查失败：无法访问工作区，请重新选择该目录。"_s},
        };
        // Without this each failing check would send another heartbeat as well; now the failure is
        // all that happens.
        p.check->before = nullptr;
        for (const auto &[failure, shown] : failures) {
            // Takes the previous message away, so the text compared below was raised by this
            // click.
            Route::of(p.page)->snackBars()->clear();
            p.check->failure = failure;
            QTest::mouseClick(p.refresh(mac), Qt::LeftButton);
            QTRY_COMPARE(snackBarText(p.page), shown);
        }
    }

    // Every poll notifies: rows and tiles are updated, never made again, and focus stays.
    void changesUpdateThePageInPlace()
    {
        NimboFixture f(true, s_answered);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        PageRig p(f);
        // These pointers are taken before the polls and compared after them: equal addresses show
        // that the widgets were kept, which equal texts would not.
        QWidget *row = p.row(mac);
        SettingsTile *name = p.tile(u"nimbo-name-tile"_s);
        p.refresh(mac)->setFocus();
        QTRY_VERIFY(p.refresh(mac)->hasFocus());
        // Three polls of three seconds, nine in all, each followed by a heartbeat. Focus is the
        // most fragile thing here: replacing the row, or hiding its button for a moment, would
        // lose it.
        for (int poll = 0; poll < 3; ++poll) {
            f.clock.advanceSeconds(3);
            f.heartbeat(mac);
        }
        QCOMPARE(p.row(mac), row);
        QCOMPARE(p.tile(u"nimbo-name-tile"_s), name);
        QVERIFY(p.refresh(mac)->hasFocus());
        QCOMPARE(p.status(mac), u"在线，等待任务。"_s);

        // The running check of this Worker turns its button into a spinner.
        f.settings->setCheckingNimboStatus(true, mac.id);
        QVERIFY(!p.refresh(mac)->isVisible());
        QVERIFY(row->findChild<ProgressRing *>()->isVisible());
        f.settings->setCheckingNimboStatus(false);
        QVERIFY(p.refresh(mac)->isVisible());

        // isHidden() asks whether the label itself was hidden, whatever its parents' state, so it
        // stays a true answer even where the card is not on screen.
        QVERIFY(p.find<QLabel>(u"nimbo-workers-empty"_s)->isHidden());
        const NimboWorker studio = f.addWorker(u"Studio"_s);
        QVERIFY(p.row(studio));
        // From here on the row pointer taken above must not be used, since its widget goes away.
        // The removal is waited for because it need not be finished when the delete returns.
        QVERIFY(f.settings->deleteNimboWorker(mac.id));
        QTRY_VERIFY(!p.row(mac));
        QTRY_VERIFY(p.row(studio)->isVisible());

        // The language follows the app's.
        f.scope.setLocalizations(AppLocalizations::english());
        QCOMPARE(p.title(), u"Vode RO Rerevadira Settings"_s);
        QCOMPARE(p.find<SettingsSectionCard>(u"nimbo-workers-card"_s)->titleLabel()->text(), u"Workers"_s);
    }

    void noWorkerYet()
    {
        NimboFixture f(false, s_answered);
        PageRig p(f);
        QCOMPARE(p.find<QLabel>(u"nimbo-workers-empty"_s)->text(), u"No Worker configured yet."_s);
        QVERIFY(p.find<QLabel>(u"nimbo-workers-empty"_s)->isVisible());
        QVERIFY(p.find<QLabel>(u"nimbo-workers-hint"_s)->isVisible());
        // The guide is asked for through the page's own method and ends in the openHelp callback,
        // which the counter shows was called once.
        p.page->openDesktopGuide();
        QCOMPARE(p.helpOpened, 1);
    }

    // Asked once per opening while no Worker is available and never answered; any answer, a
    // dismissal too, is stored, and only a yes shows the guide.
    void theSetUpQuestion()
    {
        // Nothing is seeded, so the question is open to be asked. This first round answers it by a
        // click outside the dialog.
        NimboFixture f;
        {
            PageRig p(f);
            QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
            f.clickOutside();
            QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
            // Stored after the dialog has closed, hence the wait. The checks below show that a
            // dismissal is stored like an answer but opens no guide.
            QTRY_VERIFY(f.settings->workerSetupPromptAnswered());
            QVERIFY(!p.page->guideHost()->isGuideShown());
            QVERIFY(!p.find(u"worker-setup-guide"_s)->isVisible());
            p.leave();
        }
        PageRig again(f);
        // Gives a queued question time to open before the test says that none did.
        QCoreApplication::processEvents();
        QCOMPARE(f.topName(), u"nimbo-settings-page"_s);

        // With a Worker online it is never asked.
        NimboFixture online;
        online.heartbeat(online.addWorker(u"Mac"_s, u"/home/me/repo"_s));
        PageRig quiet(online);
        QCoreApplication::processEvents();
        QCOMPARE(online.topName(), u"nimbo-settings-page"_s);
        // Not being asked is not an answer: the flag stays unset, so the question can still come
        // on a later opening.
        QVERIFY(!online.settings->workerSetupPromptAnswered());
    }

    // The question belongs to the page: when the page goes under it (a screen reader pressed the
    // page's back button), the question goes too and counts as no answer, so it comes again the
    // next time the page opens; it is not left over the screen below.
    void theSetUpQuestionClosesWithThePage()
    {
        NimboFixture f;
        {
            PageRig p(f);
            QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
            // Pressed directly on the button, because a mouse click at that spot would land on the
            // dialog that covers the page.
            p.page->findChild<IconButton *>(u"app-bar-back"_s)->click();
            QTRY_VERIFY(p.pushed->done());
            // A depth of 1 means just the first page is left, so the settings page and the
            // question above it are both gone.
            QCOMPARE(f.window.navigator->depth(), 1);
            QCOMPARE(f.topName(), u"first-page"_s);
            // Lets late work finish, so an answer stored after the closing would be caught by the
            // next check.
            QCoreApplication::processEvents();
            QVERIFY(!f.settings->workerSetupPromptAnswered());
        }
        PageRig again(f);
        QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
        // A spoken "no" is stored, unlike the closing above, and leaves the guide hidden.
        f.click(u"worker-setup-tips-no"_s);
        QTRY_VERIFY(f.settings->workerSetupPromptAnswered());
        QVERIFY(!again.page->guideHost()->isGuideShown());
    }

    // A yes shows the guide, whose step follows the Workers: add one, start it, connected.
    void theGuideFollowsTheWorkers()
    {
        NimboFixture f(false);
        PageRig p(f);
        QTRY_COMPARE(f.topName(), u"yes-no-dialog"_s);
        f.click(u"worker-setup-tips-yes"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-settings-page"_s);
        QTRY_VERIFY(f.settings->workerSetupPromptAnswered());
        auto *title = p.find<QLabel>(u"worker-setup-guide-title"_s);
        QTRY_VERIFY(p.find(u"worker-setup-guide"_s)->isVisible());
        QCOMPARE(title->text(), u"① Add a Worker"_s);
        // The title is read straight after each change, without waiting and through one label
        // pointer: the guide follows the controller within the call and keeps its widgets.
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        QCOMPARE(title->text(), u"② Start it"_s);
        f.heartbeat(mac);
        QCOMPARE(title->text(), u"✓ Connected"_s);
        QCOMPARE(p.find<QLabel>(u"worker-setup-guide-text"_s)->text(), u"You can dispatch work now."_s);
        // Leaving the guide hides it even though its last step was reached.
        QTest::mouseClick(p.find<QPushButton>(u"worker-setup-guide-exit"_s), Qt::LeftButton);
        QVERIFY(!p.find(u"worker-setup-guide"_s)->isVisible());
    }

    void theGuidesSteps()
    {
        const auto worker = [](bool enabled, bool folder) {
            NimboWorker made;
            made.id = u"w"_s;
            made.enabled = enabled;
            if (folder)
                made.workspacePath = u"/home/me/repo"_s;
            return made;
        };
        using Step = WorkerSetupGuideStep;
        // A true second argument wins over everything, as the last case shows with a Worker that
        // has no folder. Otherwise the guide stays at the first step while there is no Worker or
        // an enabled one lacks a folder; one ready Worker beside it does not help. Past that, the
        // next step is to start one.
        QCOMPARE(workerSetupGuideStep({}, false), Step::addWorker);
        QCOMPARE(workerSetupGuideStep({worker(true, false)}, false), Step::addWorker);
        QCOMPARE(workerSetupGuideStep({worker(true, true), worker(true, false)}, false), Step::addWorker);
        QCOMPARE(workerSetupGuideStep({worker(true, true)}, false), Step::startWorker);
        // Only a disabled Worker without a folder does not hold the guide at the first step.
        QCOMPARE(workerSetupGuideStep({worker(false, false)}, false), Step::startWorker);
        QCOMPARE(workerSetupGuideStep({worker(true, false)}, true), Step::connected);
    }
};

// The include below brings in the meta-object code of the Q_OBJECT class defined in this source
// file; without it the test does not link.
VELLORA_TEST_MAIN(NimboSettingsPageTest)
#include "nimbo_settings_page_test.moc"
