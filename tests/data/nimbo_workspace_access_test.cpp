/*
 * Runs works inside a workspace access and checks what the host is told around them. The object
 * asks the host for a path over a method channel, hands that path to a work, and sends the end of
 * the access once the work has returned or thrown. Each case builds a fresh registry and, except
 * where its absence is the point, puts a fake channel on it before the first call. The fake
 * answers from scripted replies and records calls, while the work notes its paths; comparing the
 * two shows what ran and in which order.
 */
#include "data/nimbo/nimbo_workspace_access.h"
#include "support/coro.h"
#include "support/fake_workspace_channel.h"
#include "support/test_main.h"

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// A work that notes the path it was given and then does what it is told.
struct Work
{
    // Gains one entry per started work, so an empty list shows that the work was not reached.
    QStringList paths;

    // The lambda is a coroutine, so its captures live in the closure and not in the coroutine
    // frame: this Work must outlive the task. The path is taken by value, which copies it into the
    // frame.
    std::function<QCoro::Task<int>(QString)> succeeding(int answer)
    {
        return [this, answer](QString path) -> QCoro::Task<int> {
            paths.append(path);
            co_return answer;
        };
    }

    // Throws the error with its static type, so a FormatError or NimboChannelError meets the
    // handlers of the code under test as itself.
    template<typename Error>
    std::function<QCoro::Task<int>(QString)> failing(Error error)
    {
        return [this, error](QString path) -> QCoro::Task<int> {
            paths.append(path);
            throw error;
            // Not reached, but it makes the lambda a coroutine: the error is then stored in the
            // task and surfaces when that is awaited, instead of escaping from the call.
            co_return 0;
        };
    }
};

// Turns the outcome into text, so one comparison checks both the error type and its wording. An
// exception of another type is not caught and fails the test.
QString stateErrorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const StateError &error) {
        return error.text();
    }
    // Differs from the expected texts, so an action that throws nothing fails the comparison.
    return u"(no StateError)"_s;
}

} // namespace

class NimboWorkspaceAccessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runBeginsWorksAndEnds_data()
    {
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<QVariantMap>("arguments");
        // Blankness decides only whether the key is sent: the spaces around the id stay in the
        // argument, while an id of spaces alone leaves the key out instead of sending an empty
        // value.
        QTest::newRow("a Worker id, sent as given") << u" worker_1 "_s << QVariantMap{{u"workerId"_s, u" worker_1 "_s}};
        QTest::newRow("a blank id sends an empty map") << u"  "_s << QVariantMap{};
    }

    void runBeginsWorksAndEnds()
    {
        QFETCH(QString, workerId);
        QFETCH(QVariantMap, arguments);
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        // The path is handed on exactly as the host answered it.
        channel.reply(u"beginAccess"_s, MethodResult::value(u"/srv/work space "_s));
        Work work;
        const NimboWorkspaceAccess access(registry, workerId);
        QCOMPARE(test::await(access.run<int>(work.succeeding(42))), 42);
        QCOMPARE(work.paths, QStringList{u"/srv/work space "_s});
        QCOMPARE(channel.methods(), QStringList({u"beginAccess"_s, u"endAccess"_s}));
        // The end must name the same Worker as the beginning, so both recorded calls are held
        // against the same map.
        for (const MethodCall &call : channel.calls())
            QCOMPARE(call.arguments.toMap(), arguments);
    }

    void aFailingWorkStillEndsTheAccess()
    {
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        channel.reply(u"beginAccess"_s, MethodResult::value(u"/srv/w"_s));
        Work work;
        // One object serves all three runs below, so a failed run must not keep the next from
        // beginning.
        const NimboWorkspaceAccess access(registry, u"worker_1"_s);
        // A file error passes unchanged ...
        QCOMPARE(stateErrorText([&] { test::await(access.run<int>(work.failing(StateError(u"disk full"_s)))); }),
                 u"disk full"_s);
        QCOMPARE(channel.methods(), QStringList({u"beginAccess"_s, u"endAccess"_s}));
        // ... a format error too (not turned into a state error) ...
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(access.run<int>(work.failing(FormatError(u"bad"_s)))));
        // ... while an error reply of the host passed on by the work becomes a state error.
        QCOMPARE(stateErrorText(
                     [&] { test::await(access.run<int>(work.failing(NimboChannelError(u"LAUNCH_FAILED"_s, {})))); }),
                 NimboWorkspaceAccess::kAccessFailedMessage);
        // Three failed runs give three ends, whatever the type of the error.
        QCOMPARE(channel.methods().count(u"endAccess"_s), 3);
    }

    void noPathMeansNoWorkAndNoEnd_data()
    {
        // A null answer stands for "nothing".
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("empty text") << QVariant(u""_s);
        QTest::newRow("blank text") << QVariant(u"  "_s);
        QTest::newRow("nothing") << QVariant();
        // QVariant would convert this to the text "true", so the row demands that the type is
        // looked at before the value counts as a path.
        QTest::newRow("not text") << QVariant(true);
    }

    void noPathMeansNoWorkAndNoEnd()
    {
        QFETCH(QVariant, answer);
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        // A row with empty text still goes through value(), because a variant holding an empty
        // string is not null.
        channel.reply(u"beginAccess"_s, answer.isNull() ? MethodResult::nothing() : MethodResult::value(answer));
        Work work;
        const NimboWorkspaceAccess access(registry, u"worker_1"_s);
        QCOMPARE(stateErrorText([&] { test::await(access.run<int>(work.succeeding(1))); }),
                 u"无法访问已授权的工作区，请重新选择该目录。"_s);
        QVERIFY(work.paths.isEmpty());
        // An answer without a usable path does not count as a begun access, so no end may follow
        // it.
        QCOMPARE(channel.methods(), QStringList{u"beginAccess"_s});
    }

    void hostRefusalsBecomeStateErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the host's message")
            << u"工作区授权已过期，请重新选择该目录。"_s << u"工作区授权已过期，请重新选择该目录。"_s;
        // This wording differs from the one for an answer without a path, so the two causes stay
        // distinguishable.
        QTest::newRow("no message") << QString() << u"无法访问工作区，请重新选择该目录。"_s;
    }

    void hostRefusalsBecomeStateErrors()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        channel.reply(u"beginAccess"_s, MethodResult::error(u"STALE_BOOKMARK"_s, message));
        Work work;
        const NimboWorkspaceAccess access(registry, u"worker_1"_s);
        // Only the message decides the text; the host's error code does not show up in it.
        QCOMPARE(stateErrorText([&] { test::await(access.run<int>(work.succeeding(1))); }), expected);
        QVERIFY(work.paths.isEmpty());
        QCOMPARE(channel.methods(), QStringList{u"beginAccess"_s});
    }

    void aMissingChannelPassesUnchanged()
    {
        // No fake is put on this registry, so the channel cannot be found, which must stay
        // distinct from a refusal by the host.
        MethodChannelRegistry registry;
        Work work;
        const NimboWorkspaceAccess access(registry, u"worker_1"_s);
        QVERIFY_THROWS_EXCEPTION(NimboChannelMissing, test::await(access.run<int>(work.succeeding(1))));
        QVERIFY_THROWS_EXCEPTION(NimboChannelMissing,
                                 test::await(NimboWorkspaceAccess::pickWorkspace(registry, u"worker_1"_s)));
        QVERIFY(work.paths.isEmpty());
    }

    void folderOperations()
    {
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        channel.reply(u"pickWorkspace"_s, MethodResult::value(u"/home/me/alpha"_s));
        // Answers by argument: a call without a Worker id gets "/legacy", a call with one gets
        // nothing.
        channel.reply(u"getWorkspacePath"_s, [](const MethodCall &call) {
            return call.arguments.toMap().isEmpty() ? MethodResult::value(u"/legacy"_s) : MethodResult::nothing();
        });
        QCOMPARE(test::await(NimboWorkspaceAccess::pickWorkspace(registry, u"w1"_s)),
                 std::optional(u"/home/me/alpha"_s));
        QCOMPARE(test::await(NimboWorkspaceAccess::loadStoredPathFromPlatform(registry)), std::optional(u"/legacy"_s));
        // A Worker without a stored path gets none and does not fall back to "/legacy"; the call
        // list below shows no second question for it.
        QCOMPARE(test::await(NimboWorkspaceAccess::loadStoredPathFromPlatform(registry, u"w1"_s)), std::nullopt);
        test::await(NimboWorkspaceAccess::clearWorkspaceBookmark(registry, u"w1"_s));
        QCOMPARE(channel.methods(),
                 QStringList({u"pickWorkspace"_s, u"getWorkspacePath"_s, u"getWorkspacePath"_s, u"clearWorkspace"_s}));
        QCOMPARE(channel.calls().last().arguments.toMap(), QVariantMap({{u"workerId"_s, u"w1"_s}}));

        // A refusal of the chooser reaches the caller as the host sent it.
        channel.reply(u"pickWorkspace"_s,
                      MethodResult::error(u"NO_WINDOW"_s, u"无法打开目录选择器，请确保应用窗口已显示。"_s));
        // Caught by hand because the type, the code and the message must all survive, whereas a
        // begin refused in run() becomes a state error.
        try {
            test::await(NimboWorkspaceAccess::pickWorkspace(registry, u"w1"_s));
            // Ends the test function, so a chooser that unexpectedly succeeds cannot pass
            // unnoticed.
            QFAIL("no error");
        } catch (const NimboChannelError &error) {
            QCOMPARE(error.code(), u"NO_WINDOW"_s);
            QCOMPARE(error.message(), u"无法打开目录选择器，请确保应用窗口已显示。"_s);
        }
    }

    // Asks four times in a fixed order: no channel, a channel without a scripted reply, an error
    // reply, and true. None of the first three may throw.
    void storeBuildIsFalseUnlessTheHostSaysTrue()
    {
        MethodChannelRegistry registry;
        QCOMPARE(test::await(NimboWorkspaceAccess::isAppStoreBuild(registry)), false);
        test::FakeWorkspaceChannel channel(registry);
        QCOMPARE(test::await(NimboWorkspaceAccess::isAppStoreBuild(registry)), false);
        channel.reply(u"isAppStoreBuild"_s, MethodResult::error(u"X"_s, u"x"_s));
        QCOMPARE(test::await(NimboWorkspaceAccess::isAppStoreBuild(registry)), false);
        // Takes the place of the error scripted before, so the last question sees the new answer.
        channel.reply(u"isAppStoreBuild"_s, MethodResult::value(true));
        QCOMPARE(test::await(NimboWorkspaceAccess::isAppStoreBuild(registry)), true);
    }
};

VELLORA_TEST_MAIN_CORE(NimboWorkspaceAccessTest)
#include "nimbo_workspace_access_test.moc"
