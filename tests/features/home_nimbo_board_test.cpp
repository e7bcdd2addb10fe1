// The home page's Nimbo board over real controllers: the digest and the card's texts, the card and
// banner updated in place, the idle phrases over a loopback content site, the status check from the
// card, the setup banner's forms and its dismissal. Screenshots: <build>/screenshots/nimbo/.
#include "core/async.h"
#include "core/errors.h"
#include "features/home/todo_list_page.h"
#include "features/nimbo/home_nimbo_board.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/nimbo_worker_setup_banner.h"
#include "lists_fixture.h"
#include "support/content_site.h"
#include "support/focus_pictures.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/clamped_label.h"
#include "ui/navigator.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <stdexcept>

using namespace vellora;
using namespace vellora::test;

namespace {

// Both sizes share one height, so a test that switches between them changes only the width. At
// 1100 the home page goes into its split layout, and at 500 it leaves it.
constexpr QSize kNarrow{500, 760};
constexpr QSize kWide{1100, 760};

// Builds a to-do directly, without a controller, for the digest tests. Every one gets the same
// creation time, so only the status, the title and the update time can make a difference. A status
// of nullopt stands for a to-do that has none stored.
Todo nimboTodo(const QString &id, const QString &title, std::optional<QString> status, qint64 updatedSeconds)
{
    Todo todo;
    todo.id = id;
    todo.title = title;
    todo.isNimboTask = true;
    todo.nimboExecutionStatus = std::move(status);
    todo.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
    // The offset counts seconds from a fixed base: 5 gives 1'700'000'005'000 ms and 6 gives one
    // second more. Because updatedSeconds is a qint64, the sum is already 64 bits wide before the
    // multiplication, which would not fit in 32.
    todo.updatedAt = DateTime::fromMillisecondsSinceEpoch((1'700'000'000 + updatedSeconds) * 1000);
    return todo;
}

// Keeps the order of the list, which the digest row with equal times depends on: there the first
// to-do has to win.
TodoSnapshot snapshotOf(const QList<Todo> &todos)
{
    QList<TodoSnapshot::Item> items;
    for (const Todo &todo : todos)
        items.append(std::make_shared<const Todo>(todo));
    return TodoSnapshot(items);
}

// A short write counts as a failure as well as a failed open. qFatal ends the whole run, since a
// fixture without its phrase files would make the later text checks meaningless.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("could not write %s", qPrintable(path));
}

// Joins the JSON by hand: {"a", "b"} becomes {"phrases":["a","b"]}, and an empty list becomes
// {"phrases":[]}. Nothing is escaped, so a phrase passed in must not contain quotes, backslashes
// or control characters.
QByteArray phrasesDocument(const QStringList &phrases)
{
    QByteArray items;
    for (const QString &phrase : phrases)
        items += (items.isEmpty() ? "\"" : ",\"") + phrase.toUtf8() + '"';
    return "{\"phrases\":[" + items + "]}";
}

// The path as the content site sees it. Holding, serving, releasing and counting all look requests
// up by this path, so tests build it here and not by hand. The file name matches the one the
// fixture writes as the bundled document.
QByteArray mutteringsPath(const char *language)
{
    return ContentSite::documents() + "nimbo_mutterings." + language + ".json";
}

// A list page stand-in that remembers what it was asked to show.
class StandInListPage final : public Page
{
public:
    explicit StandInListPage(HomeListPageRequest asked)
        : request(std::move(asked))
    {
        // The title is read from the member, because the constructor's parameter has already been
        // moved from at this point.
        auto *column = new QVBoxLayout(this);
        column->addWidget(new AppBar(request.title, this));
        column->addStretch(1);
    }
    HomeListPageRequest request;
};

// The root's status check, held until the test answers it.
struct HeldCheck
{
    // The first two end the check with true and false, the other two end it by throwing. A test
    // picks one before it calls release().
    enum class Outcome { ran, refused, appError, otherError };

    // Notes the id before it suspends, so a test can count the checks that were started while they
    // are still held. The outcome is read only after the gate opens, which means this object has
    // to outlive the wait. The shared pointer in the fixture sees to that even when the home page
    // is gone.
    QCoro::Task<bool> operator()(std::optional<QString> workerId)
    {
        workerIds.append(workerId);
        // A copy of its own in the coroutine keeps the promise alive for as long as the wait
        // lasts.
        auto held = gate;
        QFuture<void> released = held->future();
        co_await released;
        switch (outcome) {
        case Outcome::ran:
            co_return true;
        case Outcome::refused:
            co_return false;
        // The two kinds of exception lead to different messages: an AppError is shown as a
        // localized text, any other exception with its own what() text.
        case Outcome::appError:
            throw AppError(AppErrorCode::syncAlreadyRunning);
        case Outcome::otherError:
            throw std::runtime_error("disk gone");
        }
        // Each enumerator above returns or throws, so this is reached only with a value outside
        // the enum. Without it the coroutine could run off its end with no result.
        co_return false;
    }

    // Opens the gate for good: a finished promise stays finished, so a check started afterwards
    // would no longer be held. A waiting coroutine goes on through the event loop, which is why
    // callers wait for the result instead of reading it at once.
    void release()
    {
        gate->start();
        gate->finish();
    }

    // One entry for each check started, in order. The home page's refresh button asks without a
    // Worker, which shows up here as nullopt.
    QList<std::optional<QString>> workerIds;
    Outcome outcome = Outcome::ran;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
};

struct BoardFixture : ListsFixture
{
    // The files are written in the body, when the temporary folder member already exists, and
    // before makeHome() can create a board that reads them. Since each phrase names its origin and
    // language, the card's subtitle alone tells a test which document is in use.
    explicit BoardFixture(bool chinese = true, QSize size = kNarrow)
        : ListsFixture(chinese, size)
    {
        // Bundled phrases that name themselves; the content site serves nothing unless told.
        writeFile(assets.filePath("nimbo_mutterings.zh.json"), phrasesDocument({"bundled-zh"}));
        writeFile(assets.filePath("nimbo_mutterings.en.json"), phrasesDocument({"bundled-en"}));
    }

    // Builds the home page with its outward calls replaced by recorders and makes it the
    // navigator's root. Settings, site answers and shippedPhrases that should count from the first
    // frame have to be set before this call. Calling it again replaces the page, and the helpers
    // below then look into the new one.
    TodoListPage *makeHome()
    {
        HomePageServices services;
        services.listPage = [this](const HomeListPageRequest &request) -> QWidget * {
            listRequests.append(request);
            return new StandInListPage(request);
        };
        services.openNimboSettings = [this](ActionContext) { ++settingsOpens; };
        // The callback holds its own reference to the HeldCheck, so it does not depend on the
        // fixture's pointer staying the same.
        services.actions.checkNimboStatus = [check = check](std::optional<QString> id) { return (*check)(id); };
        // Decided once per makeHome() and copied into both callbacks below. Card and banner
        // therefore ask for the page's board with the same content source, whichever of them the
        // page requests first.
        const ContentSourceOptions content{.contentServer = site.root(),
                                           .assetFolder =
                                               shippedPhrases ? QStringLiteral(":/assets/data") : assets.path()};
        services.nimboBoard = [content](TodoListPage &page) -> QWidget * {
            return HomeNimboBoard::of(page, content).card();
        };
        services.nimboBanner = [content](TodoListPage &page) -> QWidget * {
            return HomeNimboBoard::of(page, content).banner();
        };
        home = new TodoListPage(HomePageArgs{
            .todoController = &todos,
            .settingsController = settings.get(),
            .localization = &scope,
            .clock = &clock,
            .services = std::move(services),
        });
        window.navigator->setRootPage(home);
        // Lets pending events run, so that a test can compare the first texts right after
        // makeHome() without waiting.
        QCoreApplication::processEvents();
        return home;
    }

    HomeNimboBoard &board() const { return HomeNimboBoard::of(*home); }
    // Searches the page anew on each call and caches nothing. Comparing the result with a pointer
    // taken earlier therefore shows whether the card was kept or rebuilt.
    HomeNimboTaskCard *card() const { return home->findChild<HomeNimboTaskCard *>(QStringLiteral("home-nimbo-list")); }
    NimboWorkerSetupBanner *banner() const
    {
        return home->findChild<NimboWorkerSetupBanner *>(QStringLiteral("home-nimbo-worker-hint"));
    }
    // This and the two lookups below use what they find without a null check, so the card has to
    // exist in the current home page.
    QString subtitle() const { return home->findChild<ClampedLabel *>(QStringLiteral("home-nimbo-subtitle"))->text(); }
    QString title() const { return home->findChild<ClampedLabel *>(QStringLiteral("home-nimbo-title"))->text(); }
    // Takes the last part of the object name: "review" finds "home-nimbo-count-review".
    qsizetype count(const char *which) const
    {
        return home->findChild<NimboCountItem *>(QStringLiteral("home-nimbo-count-") + QLatin1String(which))->count();
    }
    HomeNimboIconButton *refreshButton() const
    {
        return home->findChild<HomeNimboIconButton *>(QStringLiteral("home-nimbo-refresh"));
    }

    // Goes through the controller in two steps, because the execution state is set separately from
    // creation. The to-do is read again at the end, since the copy returned by create() is from
    // before the status was set.
    Todo addNimbo(const QString &title, const QString &status)
    {
        std::optional<Todo> made = todos.create(NewTodo{.title = title, .isNimboTask = true});
        if (!made)
            qFatal("the to-do was refused");
        todos.setExecutionState({.todoId = made->id, .status = status});
        return *todos.todoById(made->id);
    }

    // A Worker added this way has sent no heartbeat, so it is configured but not available until
    // heartbeat() is called. The new entry is taken from the end of the registry's list. Every
    // Worker shares the same temporary folder as its workspace.
    NimboWorker addWorker(const QString &name)
    {
        if (!settings->upsertNimboWorker({.name = name, .workspacePath = folders.path()}))
            qFatal("the registry refused %s", qPrintable(name));
        return settings->nimboWorkers().last();
    }

    void heartbeat(const NimboWorker &worker)
    {
        // Stamped with the fixture's clock, not the system's, so a test decides how old the
        // heartbeat is by moving that clock.
        settings->updateNimboWorkerSnapshot(worker.id, {.heartbeatAt = clock.now()});
    }

    // Waits for the navigator's width, not the window's, because the page is laid out inside the
    // navigator and gets its new size from there.
    void resizeTo(QSize size)
    {
        window.resize(size);
        QTRY_COMPARE(window.navigator->width(), size.width());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir assets;
    // The phrases the app ships instead of the ones that name themselves (screenshots).
    bool shippedPhrases = false;
    QTemporaryDir folders;
    ContentSite site;
    // Shared with the page's callback, so the check and its gate survive the page in the test that
    // destroys it.
    std::shared_ptr<HeldCheck> check = std::make_shared<HeldCheck>();
    QList<HomeListPageRequest> listRequests;
    int settingsOpens = 0;
    // Not owned by the fixture: replacing the navigator's root deletes the page. A test that does
    // so must clear or reassign this pointer before it uses the helpers again.
    TodoListPage *home = nullptr;
};

using Rows = QList<Todo>;

} // namespace

// These let the types serve as test data columns. The macro specializes a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(HeldCheck::Outcome)
Q_DECLARE_METATYPE(NimboHomeDigest)

class HomeNimboBoardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected digest lists review, queued and waiting counts, then the running title.
    void digest_data()
    {
        QTest::addColumn<Rows>("todos");
        QTest::addColumn<NimboHomeDigest>("expected");
        // Six to-dos give only three counts and a title: completed goes to review, queued and
        // waiting to their own counts, and the running one supplies its trimmed title. Failed and
        // requiresAttention are counted nowhere.
        QTest::newRow("each status once")
            << Rows{nimboTodo("a", "A", "completed", 0),         nimboTodo("b", "B", "queued", 0),
                    nimboTodo("c", "C", "waiting", 0),           nimboTodo("d", "D", "failed", 0),
                    nimboTodo("e", "E", "requiresAttention", 0), nimboTodo("f", " Run ", "running", 0)}
            << NimboHomeDigest{1, 1, 1, QStringLiteral("Run")};
        // Three of the four land in waiting: an unknown status, no status at all, and "Queued",
        // because the match is case-sensitive. Succeeded is treated like completed.
        QTest::newRow("succeeded reviews, unknown and missing wait")
            << Rows{nimboTodo("a", "A", "succeeded", 0), nimboTodo("b", "B", "paused-ish", 0),
                    nimboTodo("c", "C", std::nullopt, 0), nimboTodo("d", "D", "Queued", 0)}
            << NimboHomeDigest{1, 0, 3, std::nullopt};
        QTest::newRow("equal times: the first wins")
            << Rows{nimboTodo("a", "First", "running", 5), nimboTodo("b", "Second", "running", 5)}
            << NimboHomeDigest{0, 0, 0, QStringLiteral("First")};
        QTest::newRow("a strictly later one wins")
            << Rows{nimboTodo("a", "Old", "running", 5), nimboTodo("b", "New", "running", 6)}
            << NimboHomeDigest{0, 0, 0, QStringLiteral("New")};
        // The latest running to-do is chosen before its title is looked at. The one at 9 beats the
        // one at 1, its title trims to nothing, and the result is no title; there is no fallback
        // to "Older".
        QTest::newRow("the latest has a blank title: idle")
            << Rows{nimboTodo("a", "Older", "running", 1), nimboTodo("b", "  ", "running", 9)}
            << NimboHomeDigest{0, 0, 0, std::nullopt};
    }

    // Compares field by field, so that a failure names the value that differs. No window or
    // controller is needed here.
    void digest()
    {
        QFETCH(Rows, todos);
        QFETCH(NimboHomeDigest, expected);
        const NimboHomeDigest digest = nimboHomeDigest(snapshotOf(todos));
        QCOMPARE(digest.reviewCount, expected.reviewCount);
        QCOMPARE(digest.queuedCount, expected.queuedCount);
        QCOMPARE(digest.waitingCount, expected.waitingCount);
        QCOMPARE(digest.runningTitle, expected.runningTitle);
    }

    // The rows cross language, mutterings and a running to-do. A running title takes the subtitle
    // whether mutterings are on or off. Phrases appear only when mutterings are on and nothing
    // runs, and that is also the only case with the expanded subtitle. With no phrases, or with
    // mutterings off, the sleeping text stands in.
    void cardTexts_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("mutterings");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("phrases");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("expanded");
        const QStringList one{QStringLiteral("hum")};
        QTest::newRow("zh on busy") << true << true << true << one << "DOdiz忙碌中……"
                                    << "正在执行：Ship" << false;
        QTest::newRow("zh on idle") << true << true << false << one << "DOdiz碎碎念中……"
                                    << "hum" << true;
        QTest::newRow("zh on idle, no phrases") << true << true << false << QStringList() << "DOdiz碎碎念中……"
                                                << "ZZZZzzzz..." << true;
        QTest::newRow("zh off busy") << true << false << true << one << "DOdiz的待办"
                                     << "正在执行：Ship" << false;
        QTest::newRow("zh off idle") << true << false << false << one << "DOdiz的待办"
                                     << "ZZZZzzzz..." << false;
        QTest::newRow("en on busy") << false << true << true << one << "Nim is busy…"
                                    << "Working on: Ship" << false;
        QTest::newRow("en on idle") << false << true << false << one << "Nim is muttering…"
                                    << "hum" << true;
        QTest::newRow("en off busy") << false << false << true << one << "Nim Todos"
                                     << "Working on: Ship" << false;
        QTest::newRow("en off idle") << false << false << false << one << "Nim Todos"
                                     << "ZZZZzzzz..." << false;
    }

    void cardTexts()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, mutterings);
        QFETCH(bool, busy);
        QFETCH(QStringList, phrases);
        // Three different counts, so that two of them swapped on the way to the card would be
        // noticed.
        NimboHomeDigest digest{.reviewCount = 2, .queuedCount = 3, .waitingCount = 4};
        if (busy)
            digest.runningTitle = QStringLiteral("Ship");
        // With at most one phrase in the list the choice cannot depend on the time or a seed, so
        // the expected subtitle is fixed.
        const HomeNimboCardContent content =
            homeNimboCardContent(digest, {.chinese = chinese,
                                          .name = chinese ? QStringLiteral("DOdiz") : QStringLiteral("Nim"),
                                          .mutterings = mutterings,
                                          .phrases = phrases,
                                          .now = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000)});
        QTEST(content.title, "title");
        QTEST(content.subtitle, "subtitle");
        QTEST(content.expandedSubtitle, "expanded");
        QCOMPARE(content.reviewCount, 2);
        QCOMPARE(content.queuedCount, 3);
        QCOMPARE(content.waitingCount, 4);
    }

    // The card follows the to-dos in place: the same widgets, the texts and counts of the moment.
    void theCardFollowsChangesInPlace()
    {
        BoardFixture f(false);
        // The server's answer is held for the whole test, so the idle subtitle can only be the
        // bundled phrase.
        f.site.hold(mutteringsPath("en"));
        f.makeHome();
        HomeNimboTaskCard *card = f.card();
        QVERIFY(card && card->isVisible());
        QCOMPARE(f.title(), QStringLiteral("Vode RO Rerevadira is muttering…"));
        QCOMPARE(f.subtitle(), QStringLiteral("bundled-en"));

        f.addNimbo(QStringLiteral("Review"), QStringLiteral("completed"));
        f.addNimbo(QStringLiteral("Queue"), QStringLiteral("queued"));
        const Todo broken = f.addNimbo(QStringLiteral("Broken"), QStringLiteral("failed"));
        const Todo run = f.addNimbo(QStringLiteral("  Write the report "), QStringLiteral("running"));
        // The running to-do is added last, so once its title shows, the counts can be compared
        // without further waiting. The spaces around the title are gone.
        QTRY_COMPARE(f.subtitle(), QStringLiteral("Working on: Write the report"));
        QCOMPARE(f.title(), QStringLiteral("Vode RO Rerevadira is busy…"));
        QCOMPARE(f.count("review"), 1);
        QCOMPARE(f.count("queued"), 1);
        // The failed to-do adds to none of the counts, so waiting stays at zero.
        QCOMPARE(f.count("waiting"), 0);
        QCOMPARE(f.card(), card);

        // A poll reports the run finished: back to idle, one more to review.
        f.todos.setExecutionState({.todoId = run.id, .status = QStringLiteral("completed")});
        // The finished run joins the completed to-do from before: 1 + 1 = 2. With nothing running
        // any more, the subtitle below falls back to the phrase.
        QTRY_COMPARE(f.count("review"), 2);
        QCOMPARE(f.subtitle(), QStringLiteral("bundled-en"));
        QCOMPARE(f.card(), card);
        QCOMPARE(card->accessibleName(), f.title());

        // The user's own name, and a language switch.
        f.settings->setNimboName(QStringLiteral("Fox"));
        QTRY_COMPARE(f.title(), QStringLiteral("Fox is muttering…"));
        f.scope.setLocalizations(AppLocalizations::chinese());
        QTRY_COMPARE(f.title(), QStringLiteral("Fox碎碎念中……"));
        // The captions under the counts have to change language too, not just the title.
        QCOMPARE(f.home->findChild<NimboCountItem *>(QStringLiteral("home-nimbo-count-review"))->label(),
                 QStringLiteral("待验收"));
        Q_UNUSED(broken);
    }

    void theCardOpensTheNimboListAndItsSettings()
    {
        BoardFixture f(true);
        f.makeHome();
        // The point lies near the lower left corner, so the click reaches the card itself and not
        // one of its buttons.
        QTest::mouseClick(f.card(), Qt::LeftButton, {}, QPoint(30, f.card()->height() - 20));
        QTRY_COMPARE(f.listRequests.size(), 1);
        QCOMPARE(f.listRequests.first().target, TodoListTarget::nimbo());
        QCOMPARE(f.listRequests.first().title, QStringLiteral("DOdiz的待办"));
        f.window.navigator->pop();
        // The home page has to be the current route again before its settings button is clicked.
        QTRY_COMPARE(f.window.navigator->currentRoute()->content(), f.home);

        // The settings button opens the settings, not the list; so does Enter on the focused card.
        QTest::mouseClick(f.home->findChild<QAbstractButton *>(QStringLiteral("home-nimbo-settings")), Qt::LeftButton);
        QCOMPARE(f.settingsOpens, 1);
        // Still one request: the click on the button must not also count as a click on the card
        // around it.
        QCOMPARE(f.listRequests.size(), 1);
        f.card()->setFocus();
        QTest::keyClick(f.card(), Qt::Key_Return);
        QTRY_COMPARE(f.listRequests.size(), 2);
    }

    // The card is marked as selected only while its list is open beside it. Narrowing the window
    // ends the split view, and the mark has to go with it although nobody chose another list.
    void inTheSplitViewTheCardIsSelectedWithTheNimboList()
    {
        BoardFixture f(true, kWide);
        f.makeHome();
        QTRY_VERIFY(f.home->isSplitLayout());
        QVERIFY(!f.card()->content().selected);
        QTest::mouseClick(f.card(), Qt::LeftButton, {}, QPoint(30, f.card()->height() - 20));
        QTRY_VERIFY(f.card()->content().selected);
        f.resizeTo(kNarrow);
        QTRY_VERIFY(!f.card()->content().selected);
    }

    void mutterings()
    {
        BoardFixture f(true);
        f.site.hold(mutteringsPath("zh"));
        // The English document is missing on the server, so after the switch the bundled English
        // phrase stays.
        f.site.serve(mutteringsPath("en"), 404, {});
        f.makeHome();
        // The bundled phrases at once, while the server is still silent.
        QCOMPARE(f.subtitle(), QStringLiteral("bundled-zh"));
        // Makes sure the Chinese request is really under way before the language changes;
        // otherwise there might be no late answer to drop.
        QTRY_COMPARE(f.site.waitingCount(mutteringsPath("zh")), 1);

        // Switched to English before the Chinese document comes: it is dropped when it does.
        f.scope.setLocalizations(AppLocalizations::english());
        QTRY_COMPARE(f.subtitle(), QStringLiteral("bundled-en"));
        QCOMPARE(f.board().phrasesLanguage(), QStringLiteral("en"));
        f.site.serve(mutteringsPath("zh"), 200, phrasesDocument({"remote-zh"}));
        f.site.release(mutteringsPath("zh"));
        // The two replies are the English 404 and the late Chinese document. Waiting for the count
        // proves that the late one was handled and ignored, and not merely still on its way.
        QTRY_COMPARE(f.board().remoteRepliesSeen(), 2);
        QCOMPARE(f.subtitle(), QStringLiteral("bundled-en"));

        // Off and on again in the same language: nothing loads again.
        f.settings->setNimboMutteringsEnabled(false);
        QTRY_COMPARE(f.subtitle(), QStringLiteral("ZZZZzzzz..."));
        f.settings->setNimboMutteringsEnabled(true);
        QTRY_COMPARE(f.subtitle(), QStringLiteral("bundled-en"));
        // One request per language, Chinese and English. Turning mutterings off and on has added
        // none.
        QCOMPARE(f.site.requests().size(), 2);
    }

    // Only a successful answer with at least one phrase that is not blank replaces the bundled
    // ones. The 500 row carries a usable body on purpose, to show that the status decides.
    void mutteringsFromTheServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("phrases") << 200 << phrasesDocument({"remote-zh"}) << "remote-zh";
        QTest::newRow("empty document") << 200 << phrasesDocument({}) << "bundled-zh";
        QTest::newRow("blank phrases only") << 200 << phrasesDocument({"  "}) << "bundled-zh";
        QTest::newRow("server error") << 500 << phrasesDocument({"remote-zh"}) << "bundled-zh";
    }

    void mutteringsFromTheServer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        BoardFixture f(true);
        f.site.serve(mutteringsPath("zh"), status, body);
        f.makeHome();
        // In three of the four rows the expected text is already on screen before the reply comes,
        // so the test waits for the reply and not for the text.
        QTRY_COMPARE(f.board().remoteRepliesSeen(), 1);
        QTEST(f.subtitle(), "shown");
    }

    // Only a check that ran moves the phrase seed from 0 to 1. A refused check leaves no message
    // at all, while both kinds of exception are reported after the "check failed" prefix.
    void refresh_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<HeldCheck::Outcome>("outcome");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("seed");
        QTest::newRow("ran, zh") << true << HeldCheck::Outcome::ran << "已刷新DOdiz状态" << 1;
        QTest::newRow("ran, en") << false << HeldCheck::Outcome::ran << "Vode RO Rerevadira status refreshed" << 1;
        QTest::newRow("refused") << true << HeldCheck::Outcome::refused << "" << 0;
        QTest::newRow("app error, zh") << true << HeldCheck::Outcome::appError
                                       << "检查失败：已有同步进行中，请稍后再试。" << 0;
        QTest::newRow("app error, en") << false << HeldCheck::Outcome::appError
                                       << "Check failed: A sync is already in progress. Please try again later." << 0;
        QTest::newRow("other error") << false << HeldCheck::Outcome::otherError << "Check failed: disk gone" << 0;
    }

    void refresh()
    {
        QFETCH(bool, chinese);
        QFETCH(HeldCheck::Outcome, outcome);
        BoardFixture f(chinese);
        f.check->outcome = outcome;
        f.makeHome();
        HomeNimboIconButton *button = f.refreshButton();
        QCOMPARE(button->accessibleName(),
                 chinese ? QStringLiteral("刷新DOdiz状态") : QStringLiteral("Refresh Vode RO Rerevadira status"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->isBusy());
        // The second quick tap finds the button disabled, and the board starts no second check.
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Calls the board directly, past the disabled button, to show that the board itself turns
        // down a second check while one is held.
        startDetached(f.board().checkStatusFromHome(), QStringLiteral("second check"));
        QCoreApplication::processEvents();
        // Exactly one check was started, and without a Worker id. This is compared before the
        // release, while the first check is still held.
        QCOMPARE(f.check->workerIds, QList<std::optional<QString>>{std::nullopt});

        f.check->release();
        QTRY_VERIFY(!f.board().isChecking());
        QVERIFY(!button->isBusy());
        QVERIFY(button->isEnabled());
        QTEST(snackBarText(f.home), "snack");
        QTEST(f.board().phraseSeed(), "seed");
        QCOMPARE(f.check->workerIds.size(), 1);
    }

    // A check and a phrase load that outlive the home page are dropped without a message.
    void whatOutlivesTheHomePageIsDropped()
    {
        BoardFixture f(true);
        f.site.hold(mutteringsPath("zh"));
        f.makeHome();
        // Both the phrase request and, below, the status check must be pending before the page
        // goes away; otherwise nothing would outlive it.
        QTRY_COMPARE(f.site.waitingCount(mutteringsPath("zh")), 1);
        QTest::mouseClick(f.refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(f.check->workerIds.size(), 1);
        // Becomes null when the page is deleted, which is how the test knows that the page is
        // really gone and not just hidden.
        QPointer<TodoListPage> home(f.home);
        f.window.navigator->setRootPage(new Page);
        QTRY_VERIFY(home.isNull());
        // The page no longer exists, so the fixture's plain pointer must not be used any more.
        f.home = nullptr;
        f.check->release();
        QTRY_VERIFY(f.check->gate->future().isFinished());
        QCoreApplication::processEvents();
        // The check has finished with its page gone, and its "refreshed" message must not turn up
        // on the page that took its place.
        QCOMPARE(snackBarText(f.window.navigator->currentRoute()->content()), QString());
    }

    // The message and the button text depend on whether a Worker is configured. The compact form
    // depends on something else: the split view or the records-only preference, either one being
    // enough.
    void banner_data()
    {
        QTest::addColumn<int>("workers"); // 0 none, 1 configured offline, 2 one online
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("recordOnly");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        const QString none = QStringLiteral("还没有 Worker。在电脑上添加一台，就能把待办交给DOdiz处理。");
        const QString offline = QStringLiteral("DOdiz的 Worker 还没在跑。启动后就能把待办交给它。");
        QTest::newRow("none, narrow") << 0 << false << false << kNarrow << true << false << none << "去设置";
        QTest::newRow("offline, narrow") << 1 << false << false << kNarrow << true << false << offline << "去启动";
        QTest::newRow("offline, split") << 1 << false << false << kWide << true << true << offline << "去启动";
        QTest::newRow("none, records only") << 0 << false << true << kNarrow << true << true << none << "去设置";
        QTest::newRow("one online") << 2 << false << false << kNarrow << false << false << ""
                                    << "";
        QTest::newRow("dismissed") << 0 << true << false << kNarrow << false << false << ""
                                   << "";
    }

    void banner()
    {
        QFETCH(int, workers);
        QFETCH(bool, hidden);
        QFETCH(bool, recordOnly);
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        BoardFixture f(true, size);
        if (workers > 0) {
            const NimboWorker worker = f.addWorker(QStringLiteral("Mac"));
            if (workers > 1)
                f.heartbeat(worker);
        }
        // Checks the setup itself: a Worker that is only configured must not count as available,
        // or the offline rows would test the wrong case.
        QCOMPARE(f.settings->availableNimboWorkers().size(), workers > 1 ? 1 : 0);
        if (hidden)
            f.settings->setHideNimboWorkerSetupHint();
        if (recordOnly)
            f.settings->setNimboUsagePreference(NimboUsagePreference::record);
        f.makeHome();
        QTRY_COMPARE(f.banner()->isVisible(), shown);
        // A hidden banner has no texts worth comparing, so those rows end here.
        if (!shown)
            return;
        QTEST(f.banner()->isCompact(), "compact");
        QTEST(f.banner()->message(), "message");
        auto *action = f.banner()->findChild<QPushButton *>(QStringLiteral("home-nimbo-worker-hint-try"));
        QTEST(action->text(), "action");
        auto *dismiss = f.banner()->findChild<QAbstractButton *>(QStringLiteral("home-nimbo-worker-hint-dismiss"));
        // The dismiss control may carry its wording as an accessible name or as plain button text,
        // depending on the banner's form. Either way it has to say the same thing.
        QCOMPARE(dismiss->accessibleName().isEmpty() ? dismiss->text() : dismiss->accessibleName(),
                 QStringLiteral("不再提示"));
        QTest::mouseClick(action, Qt::LeftButton);
        // The button leads to the settings in both cases, also when it reads "start".
        QCOMPARE(f.settingsOpens, 1);
    }

    // A Worker coming online hides the banner, going quiet brings it back; a dismissal holds.
    void theBannerFollowsTheWorkersAndADismissalLasts()
    {
        BoardFixture f(false);
        f.makeHome();
        QTRY_VERIFY(f.banner()->isVisible());
        const NimboWorker worker = f.addWorker(QStringLiteral("Mac"));
        QTRY_COMPARE(f.banner()->message(), QStringLiteral("Vode RO Rerevadira's Worker is not running. Start it "
                                                           "to hand over todos."));
        f.heartbeat(worker);
        QTRY_VERIFY(!f.banner()->isVisible());
        // If the heartbeat came at time T, the clock now stands at T + 600 and the snapshot is
        // written with T again. The Worker is therefore 600 seconds quiet, which is enough to
        // count as offline.
        f.clock.advanceSeconds(600);
        f.settings->updateNimboWorkerSnapshot(worker.id, {.heartbeatAt = f.clock.now().addSeconds(-600)});
        QTRY_VERIFY(f.banner()->isVisible());

        // Compact in the split view: the close button dismisses.
        f.resizeTo(kWide);
        QTRY_VERIFY(f.banner()->isCompact());
        auto *close = f.banner()->findChild<QAbstractButton *>(QStringLiteral("home-nimbo-worker-hint-dismiss"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Don't show again"));
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!f.banner()->isVisible());
        // One dismissal stores two things: the hint stays hidden and the setup prompt counts as
        // answered.
        QVERIFY(f.settings->hideNimboWorkerSetupHint());
        QVERIFY(f.settings->workerSetupPromptAnswered());

        // The stored settings read again (a restart): still hidden, also with no Worker online.
        f.settings = loadedController(&f.prefs, f.clock);
        QVERIFY(f.settings->hideNimboWorkerSetupHint());
        // A new page is needed here, because the old one was built with the previous settings
        // controller.
        f.makeHome();
        // Waits until the banner exists, so that the next line tests a hidden widget and not a
        // missing one.
        QTRY_VERIFY(f.banner());
        QVERIFY(!f.banner()->isVisible());
    }

    void screenshots_data() { addScreenshotLookRows(); }

    // Each look gives four pictures and four focus tours: narrow or split, busy or muttering.
    // Every combination starts from a fresh fixture, so no to-do, Worker or preference carries
    // over from the one before.
    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // Forms the end of the file name, such as "night-zh" or "light-en".
        const QString look =
            QStringLiteral("%1-%2").arg(scheme == AppColorSchemeId::night ? "night" : "light", chinese ? "zh" : "en");
        for (const bool split : {false, true}) {
            for (const bool busy : {true, false}) {
                BoardFixture f(chinese, split ? kWide : kNarrow);
                // Palette and fonts are set before the page is built, so it is created with them
                // already in place.
                f.theme.setPalette(AppPalette::forId(scheme), false);
                f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
                f.addList(chinese ? QStringLiteral("工作") : QStringLiteral("Work"));
                // These three to-dos fill one count each, so review, queued and waiting all show 1
                // in the pictures.
                f.addNimbo(chinese ? QStringLiteral("整理会议纪要") : QStringLiteral("Tidy the notes"),
                           QStringLiteral("completed"));
                f.addNimbo(chinese ? QStringLiteral("写周报") : QStringLiteral("Weekly report"),
                           QStringLiteral("queued"));
                f.addNimbo(chinese ? QStringLiteral("预订机票") : QStringLiteral("Book the flights"),
                           QStringLiteral("waiting"));
                if (busy) {
                    f.addNimbo(chinese ? QStringLiteral("把登录页改成新的设计稿，并补上单元测试")
                                       : QStringLiteral("Move the sign-in page to the new design and add unit tests"),
                               QStringLiteral("running"));
                } else {
                    // The muttering card with a configured Worker and the compact banner of a user
                    // who only records.
                    f.addWorker(QStringLiteral("Mac"));
                    f.settings->setNimboUsagePreference(NimboUsagePreference::record);
                }
                // Has to come before makeHome(), which reads the flag when it picks the asset
                // folder.
                f.shippedPhrases = true;
                f.makeHome();
                QTRY_VERIFY(f.card()->isVisible());
                // The card's title and the compact banner's message are one line cut with "…" by
                // design; the supervisor's English name runs past both in the split pane.
                saveScreenshot(f.window, QStringLiteral("nimbo"),
                               QStringLiteral("home-board-%1-%2-%3")
                                   .arg(split ? "split" : "narrow", busy ? "busy" : "muttering", look),
                               {.mayElide = {QStringLiteral("home-nimbo-title"),
                                             QStringLiteral("home-nimbo-worker-hint-message")}});
                saveFocusTour(f.window, QStringLiteral("nimbo"),
                              QStringLiteral("home-board-%1-%2-%3")
                                  .arg(split ? "split" : "narrow", busy ? "busy" : "muttering", look));
            }
        }
    }
};

// The moc output is included after the class because Q_OBJECT is used in a source file here and
// not in a header.
VELLORA_TEST_MAIN(HomeNimboBoardTest)
#include "home_nimbo_board_test.moc"
