// whileAlive: a coroutine that waits on behalf of an object goes on only while the object exists;
// outcomeOf turns a failure into a value the coroutine can look at after such a wait.
#include "core/async.h"
#include "core/errors.h"
#include "core/while_alive.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QPromise>
#include <QRegularExpression>

using namespace vellora;

namespace {

// What one wait through whileAlive came to.
struct Trace
{
    std::optional<int> value;       // the statement after the wait ran with this
    std::optional<QString> failure; // the task's own failure reached the coroutine
    bool unwound = false;           // the coroutine's locals were destroyed
};

struct Local
{
    explicit Local(std::shared_ptr<Trace> trace)
        : m_trace(std::move(trace))
    {}
    ~Local() { m_trace->unwound = true; }
    std::shared_ptr<Trace> m_trace;
};

QCoro::Task<int> answerOf(QFuture<int> future, bool fails)
{
    const int value = co_await future;
    if (fails)
        throw StateError(QStringLiteral("the host refused"));
    co_return value;
}

// A widget's coroutine: waits, then uses what it waited for.
QCoro::Task<void> body(QObject *owner, QFuture<int> future, bool fails, std::shared_ptr<Trace> trace)
{
    const Local local(trace);
    try {
        QCoro::Task<int> waiting = whileAlive(owner, answerOf(future, fails));
        const int value = co_await std::move(waiting);
        trace->value = value;
    } catch (const std::exception &error) {
        trace->failure = QString::fromUtf8(error.what());
    }
}

} // namespace

class WhileAliveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goesOnOnlyWhileItsOwnerLives_data()
    {
        QTest::addColumn<bool>("ownerGone");
        QTest::addColumn<bool>("fails");
        QTest::newRow("alive: the value") << false << false;
        QTest::newRow("alive: the failure") << false << true;
        QTest::newRow("gone: nothing more runs") << true << false;
        QTest::newRow("gone: not even the failure handler") << true << true;
    }
    void goesOnOnlyWhileItsOwnerLives()
    {
        QFETCH(bool, ownerGone);
        QFETCH(bool, fails);
        auto owner = std::make_unique<QObject>();
        QPromise<int> answer;
        answer.start();
        auto trace = std::make_shared<Trace>();
        // Started as the screens start theirs; a coroutine that stopped for its owner is no failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        startDetached(body(owner.get(), answer.future(), fails, trace), QStringLiteral("Waiting"));
        if (ownerGone)
            owner.reset();
        answer.addResult(7);
        answer.finish();
        QTRY_VERIFY(trace->unwound);
        if (ownerGone) {
            QVERIFY(!trace->value);
            QVERIFY(!trace->failure);
        } else if (fails) {
            QCOMPARE(trace->failure, std::optional<QString>(QStringLiteral("the host refused")));
        } else {
            QCOMPARE(trace->value, std::optional<int>(7));
        }
    }

    // Without a value to give.
    void withoutAValue()
    {
        auto owner = std::make_unique<QObject>();
        QPromise<void> done;
        done.start();
        auto waited = [](QFuture<void> future) -> QCoro::Task<void> { co_await future; };
        auto waiting = test::start([](QObject *o, QCoro::Task<void> task) -> QCoro::Task<bool> {
            QCoro::Task<void> guarded = vellora::whileAlive(o, std::move(task));
            co_await std::move(guarded);
            co_return true;
        }(owner.get(), waited(done.future())));
        done.finish();
        QTRY_VERIFY(waiting.done());

        QPromise<void> later;
        later.start();
        bool gone = false;
        auto stopping = [](QObject *o, QCoro::Task<void> task, bool &reached) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> guarded = vellora::whileAlive(o, std::move(task));
                co_await std::move(guarded);
            } catch (const OwnerGone &) {
                reached = true;
                throw;
            }
        };
        QObject *second = new QObject;
        startDetached(stopping(second, waited(later.future()), gone), QStringLiteral("Waiting"));
        delete second;
        later.finish();
        QTRY_VERIFY(gone);
    }

    // A failure as a value, looked at after the wait; the owner's going still wins.
    void outcomes()
    {
        QObject owner;
        const auto fail = []() -> QCoro::Task<void> {
            throw StateError(QStringLiteral("refused"));
            co_return;
        };
        const auto answer = []() -> QCoro::Task<int> { co_return 7; };
        const TaskOutcome<void> failed = test::await(whileAlive(&owner, outcomeOf(fail())));
        QVERIFY(failed.failed());
        try {
            std::rethrow_exception(failed.error);
        } catch (const StateError &error) {
            QCOMPARE(error.text(), QStringLiteral("refused"));
        }
        const TaskOutcome<int> answered = test::await(whileAlive(&owner, outcomeOf(answer())));
        QVERIFY(!answered.failed());
        QCOMPARE(answered.value, std::optional<int>(7));
        QVERIFY(!test::await(outcomeOf(answer())).failed());
    }
};

VELLORA_TEST_MAIN(WhileAliveTest)
#include "while_alive_test.moc"
