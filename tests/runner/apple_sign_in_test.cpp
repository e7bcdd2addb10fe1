// Sign in with Apple on this platform: the host's channel says it is not available, and the
// service turns every channel answer into what the screens show.
#include "core/errors.h"
#include "data/signin/apple_sign_in_service.h"
#include "runner/apple_sign_in_handler.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;

// Needed for MethodResult to be a column of the data table; it has to stand outside any namespace.
Q_DECLARE_METATYPE(vellora::MethodResult)

namespace {

// "token|given|family", "canceled", or "state error: <text>".
QString outcomeOf(MethodChannelRegistry &channels)
{
    AppleSignInService apple(channels);
    try {
        const AppleSignInResult result = test::await(apple.authenticate());
        return result.identityToken + u'|' + result.givenName.value_or(QStringLiteral("<none>")) + u'|'
               + result.familyName.value_or(QStringLiteral("<none>"));
    } catch (const AppleSignInCanceledException &) {
        return QStringLiteral("canceled");
    } catch (const StateError &error) {
        return QStringLiteral("state error: ") + error.text();
    }
}

} // namespace

class AppleSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheChannelsAnswer_data()
    {
        QTest::addColumn<MethodResult>("answer");
        QTest::addColumn<QString>("outcome");
        // The token and the names are trimmed: " t.o.k " gives "t.o.k" and " Ada " gives "Ada".
        QTest::newRow("token and names, trimmed") << MethodResult::value(
            QVariantMap{{"identityToken", " t.o.k "}, {"givenName", " Ada "}, {"familyName", "Lovelace"}})
                                                  << "t.o.k|Ada|Lovelace";
        QTest::newRow("names are optional")
            << MethodResult::value(QVariantMap{{"identityToken", "t"}}) << "t|<none>|<none>";
        // A blank token counts as none. This row and the next two, an answer that is not a map and
        // no answer at all, end in the same text.
        QTest::newRow("blank token") << MethodResult::value(QVariantMap{{"identityToken", "   "}})
                                     << "state error: 未能获取 Apple 登录凭证。";
        QTest::newRow("not a map") << MethodResult::value(QStringLiteral("t"))
                                   << "state error: 未能获取 Apple 登录凭证。";
        QTest::newRow("nothing") << MethodResult::nothing() << "state error: 未能获取 Apple 登录凭证。";
        // A cancel becomes its own exception type, not a StateError, so a caller can tell it from
        // a failure.
        QTest::newRow("cancelled") << MethodResult::error(QStringLiteral("canceled"), QStringLiteral("canceled"))
                                   << "canceled";
        // For other error codes the host's message is shown as it came. A blank message, as in the
        // next row, gives way to a general text.
        QTest::newRow("host busy") << MethodResult::error(QStringLiteral("in-progress"),
                                                          QStringLiteral("Apple 登录进行中"))
                                   << "state error: Apple 登录进行中";
        QTest::newRow("error without a message")
            << MethodResult::error(QStringLiteral("authorization-error"), QStringLiteral(" "))
            << "state error: Apple 登录失败，请稍后重试。";
        QTest::newRow("no handler") << MethodResult::noHandler() << "state error: 当前平台不支持 Apple 登录。";
    }

    void readsTheChannelsAnswer()
    {
        QFETCH(MethodResult, answer);
        QFETCH(QString, outcome);
        MethodChannelRegistry channels;
        // The "no handler" row is played by registering nothing, so the registry itself produces
        // that result.
        if (answer.kind() != MethodResult::Kind::NoHandler)
            channels.setHandler(
                QString::fromLatin1(channels::appleSignIn), [answer](MethodCall call) -> QCoro::Task<MethodResult> {
                    // Only "authenticate" gets the row's answer. If the service called another
                    // method name, it would get "not implemented" and the row would fail.
                    co_return call.method == QLatin1String("authenticate") ? answer : MethodResult::notImplemented();
                });
        QCOMPARE(outcomeOf(channels), outcome);
    }

    void hostSaysItIsNotAvailableHere()
    {
        MethodChannelRegistry channels;
        // The real host handler is used here in place of a scripted answer.
        channels.setHandler(QString::fromLatin1(channels::appleSignIn), runner::makeAppleSignInHandler());
        const MethodResult answer =
            test::await(channels.invoke(QString::fromLatin1(channels::appleSignIn), QStringLiteral("authenticate")));
        // The channel is asked directly first, to see the error code, which the service's
        // exception text does not show.
        QCOMPARE(answer.errorCode(), QStringLiteral("authorization-error"));
        // The text equals that of the "no handler" row, so the user reads the same words whether
        // the host refuses or no handler exists.
        QCOMPARE(outcomeOf(channels), QStringLiteral("state error: 当前平台不支持 Apple 登录。"));
        // The refusal belongs to "authenticate" alone; an unknown method is still reported as not
        // implemented.
        QCOMPARE(
            test::await(channels.invoke(QString::fromLatin1(channels::appleSignIn), QStringLiteral("other"))).kind(),
            MethodResult::Kind::NotImplemented);
    }
};

VELLORA_TEST_MAIN_CORE(AppleSignInTest)

#include "apple_sign_in_test.moc"
