/*
 * Sends calls through a registry that finds a handler by channel name and awaits the task it
 * returns, then checks how each outcome reaches the caller: a value, nothing, an error, a thrown
 * exception, an unknown method and a channel with no handler. A second handler suspends on a
 * timer, to show that an answer may come later.
 */
#include "core/method_channel.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QCoroTimer>
#include <QTimer>

using namespace vellora;

class MethodChannelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersEachOutcome()
    {
        MethodChannelRegistry registry;
        // The handler is a coroutine that takes the call by value, so its own copy lives in the
        // coroutine frame and stays valid across a suspension.
        registry.setHandler(QStringLiteral("test/echo"), [](MethodCall call) -> QCoro::Task<MethodResult> {
            if (call.method == QLatin1String("value"))
                co_return MethodResult::value(call.arguments);
            if (call.method == QLatin1String("nothing"))
                co_return MethodResult::nothing();
            if (call.method == QLatin1String("error"))
                co_return MethodResult::error(QStringLiteral("bad"), QStringLiteral("坏了"), QVariantMap{{"n", 1}});
            // An exception leaving the handler must not reach the caller; it arrives as an Error
            // result with the code "exception", checked below.
            if (call.method == QLatin1String("throw"))
                throw std::runtime_error("boom");
            co_return MethodResult::notImplemented();
        });

        const MethodResult value = test::await(registry.invoke(QStringLiteral("test/echo"), QStringLiteral("value"),
                                                               QStringList{QStringLiteral("zh-CN")}));
        QCOMPARE(value.kind(), MethodResult::Kind::Value);
        // The arguments go in as a string list and come back through the result unchanged, Chinese
        // locale tag included.
        QCOMPARE(value.value().toStringList(), QStringList{QStringLiteral("zh-CN")});

        QCOMPARE(test::await(registry.invoke(QStringLiteral("test/echo"), QStringLiteral("nothing"))).kind(),
                 MethodResult::Kind::Nothing);

        const MethodResult error = test::await(registry.invoke(QStringLiteral("test/echo"), QStringLiteral("error")));
        QCOMPARE(error.kind(), MethodResult::Kind::Error);
        QCOMPARE(error.errorCode(), QStringLiteral("bad"));
        QCOMPARE(error.errorMessage(), QStringLiteral("坏了"));
        QCOMPARE(error.errorDetails().toMap().value(QStringLiteral("n")).toInt(), 1);

        const MethodResult thrown = test::await(registry.invoke(QStringLiteral("test/echo"), QStringLiteral("throw")));
        QCOMPARE(thrown.kind(), MethodResult::Kind::Error);
        QCOMPARE(thrown.errorCode(), QStringLiteral("exception"));

        QCOMPARE(test::await(registry.invoke(QStringLiteral("test/echo"), QStringLiteral("other"))).kind(),
                 MethodResult::Kind::NotImplemented);
        // NoHandler means that the channel name is not registered, while NotImplemented above
        // comes from a handler that was found but doesn't know the method.
        QCOMPARE(test::await(registry.invoke(QStringLiteral("test/missing"), QStringLiteral("value"))).kind(),
                 MethodResult::Kind::NoHandler);
    }

    void asynchronousHandlerAnswersLater()
    {
        MethodChannelRegistry registry;
        registry.setHandler(QStringLiteral("test/slow"), [](MethodCall) -> QCoro::Task<MethodResult> {
            // The timer is a local of the coroutine, so it is kept in the frame while the handler
            // is suspended and destroyed when it finishes.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            // Suspends until the timer fires after 20 ms, which needs a running event loop;
            // without one the answer would not arrive.
            co_await timer;
            co_return MethodResult::value(42);
        });
        const MethodResult result = test::await(registry.invoke(QStringLiteral("test/slow"), QStringLiteral("x")));
        QCOMPARE(result.value().toInt(), 42);
        // Removed after the answer is in, so no call is still under way on this channel.
        registry.removeHandler(QStringLiteral("test/slow"));
        QVERIFY(!registry.hasHandler(QStringLiteral("test/slow")));
    }
};

VELLORA_TEST_MAIN_CORE(MethodChannelTest)
#include "method_channel_test.moc"
