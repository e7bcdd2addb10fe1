/*
 * Checks how an error becomes the sentence a user reads, in Chinese and in English. One pass over
 * allAppErrorCodes() compares the table behind appErrorText() with localizedAppError(), which
 * takes a code's name, an AppError, a plain exception or an exception_ptr. Other cases pin exact
 * sentences and the fallback for whatever is no code. The last ones cover authServerMessage and
 * authOtpTooFrequent, the codes here whose detail reaches the screen. The tests share no state and
 * can run in any order.
 */
#include "core/app_constants.h"
#include "core/errors.h"
#include "l10n/error_texts.h"
#include "support/test_main.h"

#include <QSet>

#include <stdexcept>

using namespace vellora;

namespace {

const AppLocalizations &zh()
{
    return AppLocalizations::chinese();
}

const AppLocalizations &en()
{
    return AppLocalizations::english();
}

} // namespace

class ErrorTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fails when a code is added without its two texts.
    void everyCodeHasChineseAndEnglishText()
    {
        // A set drops repeats, so two codes with the same sentence leave it smaller than the
        // number of codes and fail the size checks after the loop.
        QSet<QString> chinese;
        QSet<QString> english;
        for (const AppErrorCode code : allAppErrorCodes()) {
            const QString name = appErrorCodeName(code);
            // This code has no sentence of its own, as its text travels in the error. It must
            // therefore be missing from both languages, and skipping it here is why the expected
            // set sizes are one below the number of codes.
            if (code == AppErrorCode::authServerMessage) {
                QVERIFY(!appErrorText(code, true) && !appErrorText(code, false));
                continue;
            }
            const std::optional<QString> zhText = appErrorText(code, true);
            const std::optional<QString> enText = appErrorText(code, false);
            // QVERIFY2 leaves the test on failure, so the dereferences further down are reached
            // only with a value present. The code's name is printed because the loop alone would
            // not tell which one failed.
            QVERIFY2(zhText && !zhText->isEmpty(), qPrintable(name));
            QVERIFY2(enText && !enText->isEmpty(), qPrintable(name));
            QVERIFY2(*zhText != *enText, qPrintable(name));
            // Chinese is looked up by name and English through an AppError, so one pass covers
            // both routes. An unresolved code would give "?" and fail the comparison.
            QCOMPARE(localizedAppError(zh(), name, QStringLiteral("?")), *zhText);
            QCOMPARE(localizedAppError(en(), AppError(code), QStringLiteral("?")), *enText);
            chinese.insert(*zhText);
            english.insert(*enText);
        }
        // Each code says something of its own.
        QCOMPARE(chinese.size(), allAppErrorCodes().size() - 1);
        QCOMPARE(english.size(), allAppErrorCodes().size() - 1);
    }

    void textsAsWritten()
    {
        // No fallback is passed, so a name that is not found would give an empty string. The
        // limits 100 and 32 are literal here, so changing the number a user reads fails this test.
        QCOMPARE(localizedAppError(zh(), QStringLiteral("todoTitleTooLong")),
                 QStringLiteral("待办标题不能超过 100 个字符。"));
        QCOMPARE(localizedAppError(en(), QStringLiteral("todoTitleTooLong")),
                 QStringLiteral("To-do title cannot be longer than 100 characters."));
        QCOMPARE(localizedAppError(zh(), QStringLiteral("authNameTooLong")),
                 QStringLiteral("昵称不能超过 32 个字符。"));
        QCOMPARE(localizedAppError(en(), QStringLiteral("authNameTooLong")),
                 QStringLiteral("Nickname cannot be longer than 32 characters."));
        // The address comes from the constant, so changing it there needs no change here, while a
        // catalogue text with another address fails.
        const QString email = AppConstants::supportEmail();
        QCOMPARE(localizedAppError(zh(), QStringLiteral("accountDeleteFailed")),
                 QStringLiteral("删除账号失败，请稍后重试，或发邮件到 ") + email + QStringLiteral(" 联系我们。"));
        QCOMPARE(localizedAppError(en(), QStringLiteral("accountDeleteUnsupported")),
                 QStringLiteral("This sync backend cannot delete accounts in the app. Email ") + email
                     + QStringLiteral(" to request deletion."));
    }

    void noCodeGivesTheFallback_data()
    {
        // Names match exactly: no case folding, no trimming and no enum prefix.
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong letter case") << "TodoTitleTooLong";
        QTest::newRow("all lower case") << "todotitletoolong";
        QTest::newRow("padded") << " todoTitleTooLong";
        QTest::newRow("qualified") << "AppErrorCode.todoTitleTooLong";
        QTest::newRow("no code") << "somethingElse";
        QTest::newRow("empty") << "";
        // A real code, but a bare name carries no server message, so there is nothing to show
        // except the fallback.
        QTest::newRow("authServerMessage by name") << "authServerMessage";
    }

    void noCodeGivesTheFallback()
    {
        QFETCH(QString, text);
        QCOMPARE(localizedAppError(zh(), text, QStringLiteral("出错了")), QStringLiteral("出错了"));
        // With the fallback left out, the result is an empty string.
        QCOMPARE(localizedAppError(en(), text), QString());
    }

    void otherErrorsGiveTheFallback()
    {
        // Its text equals a code name, but it is no AppError.
        const std::runtime_error platform("todoTitleTooLong");
        QCOMPARE(localizedAppError(en(), platform, QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(localizedAppError(en(), std::make_exception_ptr(platform), QStringLiteral("fb")),
                 QStringLiteral("fb"));
        // An int is no std::exception, so a handler for that type alone would let it escape.
        QCOMPARE(localizedAppError(en(), std::make_exception_ptr(42), QStringLiteral("fb")), QStringLiteral("fb"));
        // A null pointer must be caught before any rethrow, since std::rethrow_exception requires
        // a non-null one.
        QCOMPARE(localizedAppError(en(), std::exception_ptr(), QStringLiteral("fb")), QStringLiteral("fb"));
        // The type decides, not the text: a StateError holding a code's name is still no AppError.
        QCOMPARE(localizedAppError(en(), StateError(QStringLiteral("notLoggedIn")), QStringLiteral("fb")),
                 QStringLiteral("fb"));
    }

    void appErrorsShowTheirCode()
    {
        // The message is not shown for a fixed text.
        const AppError full(AppErrorCode::coldArchiveFull, QStringLiteral("disk says no"));
        QCOMPARE(localizedAppError(en(), full, QStringLiteral("fb")),
                 QStringLiteral("Local archive is full (20000). Delete old archive items, then archive again."));
        QCOMPARE(localizedAppError(zh(), std::make_exception_ptr(full)),
                 QStringLiteral("本机归档已满（20000 条），删除旧归档后再归档。"));
        // Through the base reference only the dynamic type tells that this is an AppError.
        const std::exception &asBase = full;
        QCOMPARE(localizedAppError(zh(), asBase), QStringLiteral("本机归档已满（20000 条），删除旧归档后再归档。"));
    }

    void serverMessageIsShownAsItCame()
    {
        const AppError withMessage(AppErrorCode::authServerMessage, QStringLiteral("Failed to authenticate."));
        QCOMPARE(localizedAppError(zh(), withMessage, QStringLiteral("fb")), QStringLiteral("Failed to authenticate."));
        QCOMPARE(localizedAppError(en(), std::make_exception_ptr(withMessage), QStringLiteral("fb")),
                 QStringLiteral("Failed to authenticate."));
        const AppError withoutMessage(AppErrorCode::authServerMessage);
        // The error is recognised even without a message, so the result is empty and "fb" is not
        // used.
        QCOMPARE(localizedAppError(en(), withoutMessage, QStringLiteral("fb")), QString());
    }

    // The backend's wait for too many code requests is said in one language, the app's.
    void theWaitForTooManyCodesFollowsTheLanguage()
    {
        // The detail holds the seconds to wait as text: "42" ends up inside the sentence of either
        // language.
        const AppError refused(AppErrorCode::authOtpTooFrequent, QStringLiteral("42"));
        QCOMPARE(localizedAppError(zh(), std::make_exception_ptr(refused)),
                 QStringLiteral("验证码发送过于频繁，请 42 秒后再试。"));
        QCOMPARE(localizedAppError(en(), std::make_exception_ptr(refused)),
                 QStringLiteral("Too many code requests. Please try again in 42 s."));
        // No wait, or a detail that is no wait: the catalogue text.
        for (const char *detail : {"", "soon", "0"}) {
            // Being a number is not enough: "0" parses as "42" does, but would tell the user to
            // try again in 0 s.
            QCOMPARE(localizedAppError(en(), AppError(AppErrorCode::authOtpTooFrequent, QString::fromUtf8(detail))),
                     QStringLiteral("Too many code requests. Please try again later."));
        }
        QCOMPARE(localizedAppError(zh(), AppError(AppErrorCode::authOtpTooFrequent)),
                 QStringLiteral("验证码发送过于频繁，请稍后再试。"));
    }
};

VELLORA_TEST_MAIN_CORE(ErrorTextsTest)
#include "error_texts_test.moc"
