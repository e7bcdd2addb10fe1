/*
 * Sends method calls to the workspace channel and checks three things together: the answer or
 * error code, the count of open accesses, and the settings left on disk. The fixture joins a
 * method registry, the host, a settings file in a temporary folder and a window that can carry the
 * folder chooser. Tests that need a grant without the chooser write it into the settings before
 * the host is built. A pick has to be started, answered in its dialog and only then awaited,
 * because it does not end before the dialog does. The choice between two folders and the handling
 * of an unreadable settings file are tested directly, without the channel.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "runner/host_defaults.h"
#include "runner/nimbo_workspace_handler.h"
#include "support/coro.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <unistd.h>

using namespace vellora;
using namespace vellora::runner;
using namespace Qt::StringLiterals;

namespace {

const QString kChannel = QString::fromLatin1(channels::nimboWorkspace);

// The id goes in exactly as given, blanks included, so a test can check that the host trims it.
QVariantMap worker(const QString &id)
{
    return {{u"workerId"_s, id}};
}

// The host's channel over a settings file in a temporary folder, with a window for the chooser.
class HostFixture
{
public:
    // A null Json writes no settings file at all, which lets a test check later that a call
    // created none. The second parameter replaces the host's folder check.
    explicit HostFixture(const Json &stored = Json(),
                         NimboWorkspaceHost::FolderAccessCheck access = NimboWorkspaceHost::defaultFolderAccessCheck())
    {
        // Written before the host and its HostDefaults exist, so the stored values are there
        // whenever they are first read.
        if (!stored.is_null())
            test::writeFileBytes(defaultsPath(), json::toFileBytes(stored));
        // Created but not shown: a test that wants the chooser must show the window first, and one
        // that wants the NO_WINDOW refusal leaves it hidden.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        host = std::make_shared<NimboWorkspaceHost>(
            std::make_shared<HostDefaults>(defaultsPath()), window.get(),
            [this](const QString &command) {
                // Stands in for opening a terminal: it notes the command and answers with
                // launchFailure as it is at that moment, so a test can change the outcome between
                // calls. It captures this, so the fixture must stay where it was built.
                launched.append(command);
                return launchFailure;
            },
            std::move(access));
        registry.setHandler(kChannel, NimboWorkspaceHost::handler(host));
    }

    QString defaultsPath() const { return dir.filePath(u"host_defaults.json"_s); }
    // The settings as a fresh start of the host would read them.
    Json stored() const
    {
        const QByteArray bytes = test::readFileBytes(defaultsPath());
        // No bytes count as an empty object, so a test can ask for keys without first checking
        // that the file exists.
        return bytes.isEmpty() ? Json::object() : json::parse(QByteArrayView(bytes));
    }
    // The folder lives inside this fixture's temporary folder, so a second fixture that stores its
    // path needs this one to stay alive.
    QString folder(const QString &name) const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Waits for the answer, so it suits calls that end by themselves. With the window shown,
    // pickWorkspace is invoked on the registry instead, or the test could not reach the dialog.
    MethodResult call(const QString &method, const QVariant &arguments = {})
    {
        return test::await(registry.invoke(kChannel, method, arguments));
    }

    // Members are destroyed in reverse order: the registry and the host go before the window,
    // which the host got as a raw pointer, and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
    QStringList launched;
    // No value means the launch succeeded. A text is the reason it failed, and an empty text is a
    // failure without a reason, for which the host uses its own message.
    std::optional<QString> launchFailure;
    std::shared_ptr<NimboWorkspaceHost> host;
    MethodChannelRegistry registry;
};

// Joins code and message with one blank, so a single comparison covers both. A result that is not
// an error gives a text no real error has, which makes a failed comparison readable.
QString errorOf(const MethodResult &result)
{
    return result.kind() == MethodResult::Kind::Error ? result.errorCode() + u' ' + result.errorMessage()
                                                      : u"(no error)"_s;
}

// Catches StateError only; another exception leaves the helper and fails the test.
QString stateErrorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const StateError &error) {
        return error.text();
    }
    return u"(no StateError)"_s;
}

// The pick may create its dialog later, so the search by object name is repeated, with events
// running, until the dialog is visible. On a timeout the answer is null, which callers check
// before using it.
QFileDialog *openChooser(QWidget *window)
{
    QFileDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = window->findChild<QFileDialog *>(u"nimbo-workspace-picker"_s);
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the rows for the
// slot named without that ending. The class holds no state, so tests do not depend on each other's
// order.
class NimboWorkspaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickStoresTheChosenFolder()
    {
        HostFixture fixture;
        // The quote, the blank and the Chinese characters check that the path comes through the
        // dialog, the answer and the JSON file unchanged.
        const QString alpha = fixture.folder(u"it's 工作区"_s);
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        // Kept as a task and not awaited yet: the test itself has to answer the dialog. The blanks
        // around the id are there to be trimmed.
        QCoro::Task<MethodResult> picking = fixture.registry.invoke(kChannel, u"pickWorkspace"_s, worker(u" w1 "_s));
        QFileDialog *dialog = openChooser(fixture.window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"选择"_s);
        QCOMPARE(dialog->windowTitle(), u"选择星砚工作区"_s);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(alpha);
        // QFileDialog::accept is protected while QDialog::accept is public. The call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept(); // the Choose button
        const MethodResult picked = test::await(std::move(picking));
        QCOMPARE(picked.value().toString(), alpha);

        // Kept for the trimmed id, and still there for the next start of the host.
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"w1"_s)).value().toString(), alpha);
        const Json stored = fixture.stored();
        // The grant and the path are kept in separate dictionaries, both keyed by the trimmed id.
        // The single path key belongs to the old one-folder form, so a pick for a named Worker
        // must not write it.
        QCOMPARE(json::toQString(stored["nimbo.workspace.bookmarks"]["w1"]), alpha);
        QCOMPARE(json::toQString(stored["nimbo.workspace.paths"]["w1"]), alpha);
        QVERIFY(!stored.contains("nimbo.workspace.path"));
    }

    void cancellingOrLosingTheChooserAnswersNothing()
    {
        HostFixture fixture;
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        QCoro::Task<MethodResult> picking = fixture.registry.invoke(kChannel, u"pickWorkspace"_s);
        QFileDialog *dialog = openChooser(fixture.window.get());
        QVERIFY(dialog);
        // Cancelling is an ordinary outcome: the caller gets Nothing, not an error.
        dialog->reject();
        QCOMPARE(test::await(std::move(picking)).kind(), MethodResult::Kind::Nothing);

        // The window goes away while its chooser is open: the call still ends.
        QCoro::Task<MethodResult> orphaned = fixture.registry.invoke(kChannel, u"pickWorkspace"_s);
        QVERIFY(openChooser(fixture.window.get()));
        // The dialog is a child of the window and is deleted with it while the pick is still
        // waiting. Without an end for that case the await below would hang.
        fixture.window.reset();
        QCOMPARE(test::await(std::move(orphaned)).kind(), MethodResult::Kind::Nothing);
        // The fixture started without a settings file, so its absence shows that neither pick
        // stored anything.
        QVERIFY(!QFile::exists(fixture.defaultsPath()));
    }

    void pickRefusals()
    {
        HostFixture fixture;
        // A window that is not shown cannot carry the chooser.
        QCOMPARE(errorOf(fixture.call(u"pickWorkspace"_s)), u"NO_WINDOW 无法打开目录选择器，请确保应用窗口已显示。"_s);

        // A settings file that cannot be replaced (its temporary name is taken by a folder).
        QDir().mkpath(fixture.defaultsPath() + u".tmp"_s);
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        QCoro::Task<MethodResult> picking = fixture.registry.invoke(kChannel, u"pickWorkspace"_s, worker(u"w1"_s));
        QFileDialog *dialog = openChooser(fixture.window.get());
        QVERIFY(dialog);
        dialog->setDirectory(fixture.folder(u"alpha"_s));
        static_cast<QDialog *>(dialog)->accept(); // the Choose button
        const MethodResult refused = test::await(std::move(picking));
        // Only the code and the start of the message are compared; the reason after the colon is
        // left open.
        QVERIFY2(errorOf(refused).startsWith(u"BOOKMARK_FAILED 无法保存工作区授权："_s), qPrintable(errorOf(refused)));
        // A pick that could not be saved must not linger in memory either, or the path would be
        // answered now and lost at the next start.
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"w1"_s)).kind(), MethodResult::Kind::Nothing);
    }

    // The chooser and the messages follow the app's language setting, asked at each call; the
    // codes stay.
    void theHostSpeaksTheAppsLanguage()
    {
        HostFixture fixture;
        bool chinese = false;
        // The source reads the local variable by reference, so assigning to it further down
        // changes the language of the next call without setting a new source.
        fixture.host->setLanguageSource([&chinese] { return chinese; });
        QCOMPARE(errorOf(fixture.call(u"pickWorkspace"_s)),
                 u"NO_WINDOW Can't open the folder chooser; make sure the app window is showing."_s);
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s, worker(u"w1"_s))),
                 u"NOT_SELECTED Choose the workspace in Settings first."_s);
        QCOMPARE(errorOf(fixture.call(u"launchInTerminal"_s, QVariantMap{{u"command"_s, u" "_s}})),
                 u"INVALID_COMMAND No command to run in the terminal."_s);
        // Set but empty: the launch fails without giving a reason, so the host's own translated
        // message is expected.
        fixture.launchFailure = QString();
        QCOMPARE(errorOf(fixture.call(u"launchInTerminal"_s, QVariantMap{{u"command"_s, u"true"_s}})),
                 u"LAUNCH_FAILED Can't open a terminal window."_s);

        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        QCoro::Task<MethodResult> picking = fixture.registry.invoke(kChannel, u"pickWorkspace"_s, worker(u"w1"_s));
        QFileDialog *dialog = openChooser(fixture.window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Choose a Workspace"_s);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"Choose"_s);
        dialog->reject();
        QCOMPARE(test::await(std::move(picking)).kind(), MethodResult::Kind::Nothing);

        // The language changed in the app's settings: the next call speaks it.
        chinese = true;
        // The same refusal as before the switch: the code is equal and only the message has
        // changed language.
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s, worker(u"w1"_s))),
                 u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);
    }

    // The current folder wins when it lies below the chosen one or when nothing was chosen;
    // otherwise the chosen folder stands.
    void chooserEndsWhereTheUserWentDown_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("went down into a folder below") << u"/a/b"_s << u"/a/b/c"_s << u"/a/b/c"_s;
        QTest::newRow("same folder") << u"/a/b"_s << u"/a/b"_s << u"/a/b"_s;
        // "/a/bc" begins with the text "/a/b" but is its sibling, not a folder inside it. A plain
        // prefix comparison would wrongly answer "/a/bc".
        QTest::newRow("current elsewhere") << u"/a/b"_s << u"/a/bc"_s << u"/a/b"_s;
        QTest::newRow("nothing chosen") << QString() << u"/a"_s << u"/a"_s;
        QTest::newRow("nothing at all") << QString() << QString() << QString();
    }

    void chooserEndsWhereTheUserWentDown()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(NimboWorkspaceHost::resolvedChosenFolder(chosen, current), expected);
    }

    void accessIsCountedAroundTheWork()
    {
        // Exists only to own the folder: its path must be known before the second fixture writes
        // its settings.
        HostFixture base;
        const QString alpha = base.folder(u"alpha"_s);
        // Granted as a pick would grant it.
        HostFixture granted(Json{{"nimbo.workspace.bookmarks", {{"w1", json::toStd(alpha)}}}});

        const NimboWorkspaceAccess access(granted.registry, u"w1"_s);
        // Starts at a value no count can have, so the comparison with 1 also proves that the work
        // ran.
        int countDuringWork = -1;
        const QString seen = test::await(access.run<QString>([&](QString path) -> QCoro::Task<QString> {
            // Read inside the work, because run() ends the access before it returns and the count
            // is then 0 again.
            countDuringWork = granted.host->openAccessCount(u"w1"_s);
            co_return path;
        }));
        QCOMPARE(seen, alpha);
        QCOMPARE(countDuringWork, 1);
        QCOMPARE(granted.host->openAccessCount(u"w1"_s), 0);

        // A failing work ends its access too, and its failure passes unchanged.
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(access.run([&](QString) -> QCoro::Task<void> {
                                     countDuringWork = granted.host->openAccessCount(u"w1"_s);
                                     throw FormatError(u"unreadable task"_s);
                                     // Never reached, but it makes the lambda a coroutine, so the
                                     // exception travels through the task as it would from real
                                     // work.
                                     co_return;
                                 })));
        QCOMPARE(countDuringWork, 1);
        QCOMPARE(granted.host->openAccessCount(u"w1"_s), 0);
        // The resolved path is remembered for the Worker.
        QCOMPARE(json::toQString(granted.stored()["nimbo.workspace.paths"]["w1"]), alpha);
    }

    void refusalsOnRealFolders()
    {
        HostFixture fixture;
        const QString removed = fixture.folder(u"removed"_s);
        const QString locked = fixture.folder(u"locked"_s);
        const QString file = fixture.dir.filePath(u"a-file"_s);
        test::writeFileBytes(file, "x");
        // Created and then deleted, which leaves an absolute path that no longer leads to a
        // folder.
        QVERIFY(QDir(removed).removeRecursively());
        // Readable and enterable but not writable: the folder exists, yet a Worker could not work
        // in it.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const Json grants{{"nimbo.workspace.bookmarks",
                           {{"removed", json::toStd(removed)},
                            {"locked", json::toStd(locked)},
                            {"file", json::toStd(file)},
                            {"relative", "projects/alpha"}}}};
        // Permission bits do not stop root: then the check is given the bits to read, so the
        // refusal path is still the one taken.
        const bool root = ::geteuid() == 0;
        HostFixture granted(grants, root ? NimboWorkspaceHost::FolderAccessCheck([](const QString &path) {
                                const auto permissions = QFileInfo(path).permissions();
                                // testFlags asks for all three bits at once, so "locked", which
                                // lacks the write bit, is refused for root as well.
                                return permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
                            })
                                         : NimboWorkspaceHost::defaultFolderAccessCheck());

        // Answers the refusal's text, or a marker if the work ran. A refusal has to come before
        // the work starts, so a text alone would not be enough.
        const auto failureOf = [&granted](const QString &workerId) {
            bool worked = false;
            const NimboWorkspaceAccess access(granted.registry, workerId);
            const QString text = stateErrorText([&] {
                test::await(access.run([&worked](QString) -> QCoro::Task<void> {
                    worked = true;
                    co_return;
                }));
            });
            return worked ? u"(the work ran)"_s : text;
        };
        QCOMPARE(failureOf(u"never-chosen"_s), u"请先在设置中选择星砚的工作区。"_s);
        QCOMPARE(failureOf(u"removed"_s), u"工作区授权已过期，请重新选择该目录。"_s);
        // A plain file gets the same answer as a removed folder: in both cases the stored path no
        // longer names a folder.
        QCOMPARE(failureOf(u"file"_s), u"工作区授权已过期，请重新选择该目录。"_s);
        QCOMPARE(failureOf(u"locked"_s), u"无法访问已授权的工作区，请重新选择该目录。"_s);
        // A relative path is refused with the path named in the message, since what it means would
        // depend on the current directory of the program.
        QCOMPARE(failureOf(u"relative"_s), u"无法解析工作区授权：“projects/alpha”不是绝对路径。"_s);
        // A refused begin must not be counted, or the access would stay open with nobody to end
        // it.
        for (const char *id : {"removed", "locked", "file", "relative"})
            QCOMPARE(granted.host->openAccessCount(QString::fromLatin1(id)), 0);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void theFolderOfEarlierVersionsIsStillFound()
    {
        HostFixture base;
        const QString legacy = base.folder(u"legacy"_s);
        // Only the two single keys are stored, with no dictionaries, so whatever is found below
        // comes through the fallback to them.
        const Json onlyLegacy{{"nimbo.workspace.bookmark", json::toStd(legacy)},
                              {"nimbo.workspace.path", json::toStd(legacy)}};
        HostFixture fixture(onlyLegacy);

        // No id, an empty map and an id of blanks all mean the old single folder.
        QCOMPARE(fixture.call(u"getWorkspacePath"_s).value().toString(), legacy);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, QVariantMap{}).value().toString(), legacy);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"  "_s)).value().toString(), legacy);
        // The Worker made from it reaches its grant but has no path until an access resolves one.
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"worker_legacy_default"_s)).kind(),
                 MethodResult::Kind::Nothing);
        // This access resolves the grant and remembers the path, which is why the same question
        // that got Nothing above is answered on the next line.
        QCOMPARE(fixture.call(u"beginAccess"_s, worker(u"worker_legacy_default"_s)).value().toString(), legacy);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"worker_legacy_default"_s)).value().toString(), legacy);
        // The fallback is for the old folder's own ids; another Worker must not inherit that
        // grant.
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s, worker(u"w2"_s))),
                 u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);

        // Forgetting another Worker writes the old value into the dictionaries; the single keys stay.
        fixture.call(u"clearWorkspace"_s, worker(u"w2"_s));
        Json stored = fixture.stored();
        QCOMPARE(json::toQString(stored["nimbo.workspace.bookmarks"]["__legacy__"]), legacy);
        fixture.call(u"clearWorkspace"_s, worker(u"worker_legacy_default"_s));
        stored = fixture.stored();
        // Clearing the Worker made from the old folder leaves the single keys alone; only a clear
        // without an id takes them away.
        QCOMPARE(json::toQString(stored["nimbo.workspace.bookmark"]), legacy);
        QCOMPARE(json::toQString(stored["nimbo.workspace.path"]), legacy);
        // Forgetting "__legacy__" removes it everywhere.
        fixture.call(u"clearWorkspace"_s);
        stored = fixture.stored();
        // All the places have to be emptied together: a single key left behind would be found by
        // the fallback again, and the access below would succeed.
        QVERIFY(!stored.contains("nimbo.workspace.bookmark"));
        QVERIFY(!stored.contains("nimbo.workspace.path"));
        QVERIFY(!stored["nimbo.workspace.bookmarks"].contains("__legacy__"));
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s)), u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);
    }

    void anEmptyStoredPathFallsBackForTheOldFolderOnly()
    {
        // Both dictionary entries are empty texts, which count as no path. Without an id the
        // answer falls back to the single key and gives "/old/place"; "w1" has no such fallback
        // and gets Nothing.
        HostFixture fixture(
            Json{{"nimbo.workspace.paths", {{"__legacy__", ""}, {"w1", ""}}}, {"nimbo.workspace.path", "/old/place"}});
        QCOMPARE(fixture.call(u"getWorkspacePath"_s).value().toString(), u"/old/place"_s);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"w1"_s)).kind(), MethodResult::Kind::Nothing);
    }

    void beginsAndEndsAreCountedPerWorker()
    {
        HostFixture base;
        const QString alpha = base.folder(u"alpha"_s);
        HostFixture fixture(Json{{"nimbo.workspace.bookmarks", {{"w1", json::toStd(alpha)}}}});
        // The blanks are trimmed before counting, so this begin and the next add to the same
        // Worker: the count goes 1, 2, and back to 1 after one end.
        QCOMPARE(fixture.call(u"beginAccess"_s, worker(u" w1 "_s)).value().toString(), alpha);
        fixture.call(u"beginAccess"_s, worker(u"w1"_s));
        fixture.call(u"endAccess"_s, worker(u"w1"_s));
        QCOMPARE(fixture.host->openAccessCount(u"w1"_s), 1);
        // Forgetting the folder also closes the access still open, so the count drops from 1 to 0
        // without an end.
        QCOMPARE(fixture.call(u"clearWorkspace"_s, worker(u"w1"_s)).kind(), MethodResult::Kind::Nothing);
        QCOMPARE(fixture.host->openAccessCount(u"w1"_s), 0);
        // An end without a begin changes nothing.
        QCOMPARE(fixture.call(u"endAccess"_s, worker(u"w1"_s)).kind(), MethodResult::Kind::Nothing);
        // The count stays at 0 and does not go to -1, which would swallow the next begin.
        QCOMPARE(fixture.host->openAccessCount(u"w1"_s), 0);
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s, worker(u"w1"_s))),
                 u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);
    }

    // The Worker dialog picks under a draft id; a save hands the grant on to the Worker, which then
    // works in the new folder, and the draft's grant is gone.
    void moveHandsADraftGrantToTheWorker()
    {
        // A folder of its own, because both paths must be in the settings before the fixture is
        // built.
        QTemporaryDir folders;
        const QString alpha = folders.filePath(u"alpha"_s);
        const QString beta = folders.filePath(u"beta"_s);
        QDir().mkpath(alpha);
        QDir().mkpath(beta);
        Json stored = Json::object();
        stored["nimbo.workspace.bookmarks"] = {{"w1", json::toStd(alpha)}, {"draft", json::toStd(beta)}};
        stored["nimbo.workspace.paths"] = {{"w1", json::toStd(alpha)}, {"draft", json::toStd(beta)}};
        HostFixture fixture(stored);
        // Leaves an access open on the draft, so the move has one to close; the count is checked
        // below.
        fixture.call(u"beginAccess"_s, worker(u"draft"_s));

        // workerId names the receiver and fromWorkerId the giver. The receiver's blanks must be
        // trimmed, or the grant would land under a different key.
        QVariantMap move = worker(u" w1 "_s);
        move.insert(u"fromWorkerId"_s, u"draft"_s);
        QCOMPARE(fixture.call(u"moveWorkspace"_s, move).kind(), MethodResult::Kind::Nothing);
        // "w1" held alpha before the move; beta shows that the draft's grant replaced it and was
        // not just added where none existed.
        QCOMPARE(fixture.call(u"beginAccess"_s, worker(u"w1"_s)).value().toString(), beta);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"w1"_s)).value().toString(), beta);
        QCOMPARE(fixture.host->openAccessCount(u"draft"_s), 0);
        QCOMPARE(errorOf(fixture.call(u"beginAccess"_s, worker(u"draft"_s))),
                 u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);
        QVERIFY(!fixture.stored()["nimbo.workspace.paths"].contains("draft"));

        // Nothing to move, or no draft named: refused, and the Worker keeps its grant.
        QCOMPARE(errorOf(fixture.call(u"moveWorkspace"_s, move)), u"NOT_SELECTED 请先在设置中选择星砚的工作区。"_s);
        // section keeps the text before the first blank, so only the code is compared and the
        // message is left open.
        QCOMPARE(errorOf(fixture.call(u"moveWorkspace"_s, worker(u"w1"_s))).section(u' ', 0, 0), u"INVALID_WORKER"_s);
        QCOMPARE(fixture.call(u"getWorkspacePath"_s, worker(u"w1"_s)).value().toString(), beta);
    }

    void launchInTerminalNeedsACommand_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::newRow("no arguments") << QVariant();
        QTest::newRow("empty map") << QVariant(QVariantMap{});
        // A number is refused and not turned into the text "42".
        QTest::newRow("not text") << QVariant(QVariantMap{{u"command"_s, 42}});
        QTest::newRow("blanks and line breaks") << QVariant(QVariantMap{{u"command"_s, u" \n\t \r\n"_s}});
    }

    void launchInTerminalNeedsACommand()
    {
        QFETCH(QVariant, arguments);
        HostFixture fixture;
        QCOMPARE(errorOf(fixture.call(u"launchInTerminal"_s, arguments)),
                 u"INVALID_COMMAND 缺少要在终端中执行的命令。"_s);
        // The refusal comes before the launcher is called, so nothing was noted.
        QVERIFY(fixture.launched.isEmpty());
    }

    void launchInTerminalAnswers()
    {
        HostFixture fixture;
        // Blanks and line breaks are removed at both ends only. The quotes and the blanks within
        // the command must reach the launcher untouched, or the shell would read another command.
        const QVariantMap command{{u"command"_s, u"\n  bash '/w/.nimbo/nimbo-worker.sh' --showlog\n \n"_s}};
        QCOMPARE(fixture.call(u"launchInTerminal"_s, command).kind(), MethodResult::Kind::Nothing);
        QCOMPARE(fixture.launched, QStringList{u"bash '/w/.nimbo/nimbo-worker.sh' --showlog"_s});
        fixture.launchFailure = QString();
        QCOMPARE(errorOf(fixture.call(u"launchInTerminal"_s, command)), u"LAUNCH_FAILED 无法打开终端窗口。"_s);
        // A reason given by the launcher replaces the host's own message, trimmed in the same way;
        // the code stays.
        fixture.launchFailure = u" execve failed "_s;
        QCOMPARE(errorOf(fixture.call(u"launchInTerminal"_s, command)), u"LAUNCH_FAILED execve failed"_s);

        QCOMPARE(fixture.call(u"isAppStoreBuild"_s).value(), QVariant(false));
        // A method the handler does not know is answered with NotImplemented, which a caller can
        // tell from an error of a known method.
        QCOMPARE(fixture.call(u"openFolder"_s).kind(), MethodResult::Kind::NotImplemented);
    }

    void unreadableHostSettingsAreKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"host_defaults.json"_s);
        // Cut off after the colon, so it cannot be parsed as JSON.
        test::writeFileBytes(path, "{\"nimbo.workspace.paths\": ");
        HostDefaults defaults(path);
        // Unreadable settings behave like empty ones: the value is null and nothing is thrown.
        QVERIFY(defaults.value("nimbo.workspace.paths").is_null());
        // The name of the copy ends in a part that varies, so it is searched for with a wildcard.
        const QStringList kept = QDir(dir.path()).entryList({u"host_defaults.json.unreadable.*"_s}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        // The copy holds the same bytes as the broken file, so nothing the user had stored is
        // lost.
        QCOMPARE(test::readFileBytes(dir.filePath(kept.first())), QByteArray("{\"nimbo.workspace.paths\": "));
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a source file, not
// in a header.
VELLORA_TEST_MAIN(NimboWorkspaceTest)
#include "nimbo_workspace_test.moc"
