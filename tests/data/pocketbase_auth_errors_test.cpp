// What the account screens show for a refusal of the backend, and the small rules the account
// service reads answers with.
#include "data/account/pocketbase_auth_service.h"
#include "l10n/error_texts.h"
#include "support/test_main.h"

using namespace vellora;

// Data columns hold their values in a QVariant; these declarations let the code and the flags
// travel that way.
Q_DECLARE_METATYPE(vellora::AppErrorCode)
Q_DECLARE_METATYPE(vellora::PocketBaseAuthErrorFlags)

namespace {

// Builds the error as the client would raise it, with the answer parsed from JSON. Status 0 is
// used in the rows below for a request that got no answer.
PocketBaseClientError refusal(int status, const char *answer)
{
    return PocketBaseClientError(QStringLiteral("http://127.0.0.1/api"), status,
                                 json::parse(QString::fromUtf8(answer)));
}

const PocketBaseAuthErrorFlags kNone{};
const PocketBaseAuthErrorFlags kOtp{.isOtp = true};
// A reset is a code flow too, so both flags are set; the 404 rows show where the second one
// changes the result.
const PocketBaseAuthErrorFlags kReset{.isOtp = true, .isPasswordReset = true};
const PocketBaseAuthErrorFlags kRegister{.isRegister = true};
const PocketBaseAuthErrorFlags kApple{.isApple = true};
const PocketBaseAuthErrorFlags kGoogle{.isGoogle = true};
const PocketBaseAuthErrorFlags kWeChat{.isWeChat = true};

} // namespace

class PocketBaseAuthErrorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<PocketBaseAuthErrorFlags>("flags");
        QTest::addColumn<AppErrorCode>("code");
        // The server's own words, for authServerMessage rows.
        QTest::addColumn<QString>("message");
        using C = AppErrorCode;
        // Keeps each row in one call and converts the texts from UTF-8. The message stays empty
        // unless the server's own words are expected.
        const auto row = [](const char *name, int status, const char *answer, PocketBaseAuthErrorFlags flags,
                            AppErrorCode code, const char *message = "") {
            QTest::newRow(name) << status << QString::fromUtf8(answer) << flags << code << QString::fromUtf8(message);
        };
        // Field errors come first, whatever the status and the general message.
        row("1 short password", 400,
            R"({"message":"Failed to create record.","data":{"password":{"code":"validation_min_text_constraint","message":"Must be at least 8 character(s)."}}})",
            kRegister, C::authPasswordTooShort);
        // The same field as in the row above with another code: the specific text about length no
        // longer fits, so the field's message is shown.
        row("2 other password error", 400,
            R"({"data":{"password":{"code":"validation_required","message":"Cannot be blank."}}})", kRegister,
            C::authServerMessage, "Cannot be blank.");
        // The field's code wins over the general message, which on its own would lead to
        // authRegisterFailed as in row 11.
        row("3 address taken despite a message", 400,
            R"({"message":"Failed to create record.","data":{"email":{"code":"validation_not_unique","message":"Value must be unique."}}})",
            kRegister, C::authEmailRegistered);
        row("4 other address error", 400,
            R"({"data":{"email":{"code":"validation_is_email","message":"Must be a valid email address."}}})", kNone,
            C::authServerMessage, "Must be a valid email address.");
        // With neither a text in the field nor a general message there is nothing to show, so
        // status 400 and the registration flag decide.
        row("field error without message falls through", 400, R"({"data":{"password":{"code":"validation_x"}}})",
            kRegister, C::authRegisterFailed);
        // Status and flag equal those of row 11; the wording alone lets this message through to
        // the user.
        row("5 unverified address before the registration fallback", 400, R"({"message":"请先验证邮箱后再登录。"})",
            kRegister, C::authServerMessage, "请先验证邮箱后再登录。");
        row("6 code flow with a message", 400, R"({"message":"请先请求验证码。"})", kOtp, C::authServerMessage,
            "请先请求验证码。");
        // The server's own words for a wrong code, English only or both languages at once.
        row("7 code flow, invalid or expired", 400, R"({"message":"Invalid or expired OTP."})", kOtp,
            C::authOtpInvalid);
        row("7 code flow, invalid or expired in both languages", 400,
            R"({"message":"验证码无效或已过期。Invalid or expired code."})", kOtp, C::authOtpInvalid);
        // The text of row 10 in capitals: in a code flow it means a wrong code, in a plain sign-in
        // wrong credentials.
        row("7 code flow, failed to authenticate in any case", 400, R"({"message":"FAILED TO AUTHENTICATE."})", kOtp,
            C::authOtpInvalid);
        row("7 code flow without a message", 403, R"({})", kOtp, C::authOtpInvalid);
        // The message "Not found." is dropped here, as the 404 of a code flow has its own texts,
        // one for a reset and one for a sign-in.
        row("8 reset 404", 404, R"({"message":"Not found."})", kReset, C::authResetPasswordFailed);
        row("8 code sign-in 404", 404, R"({})", kOtp, C::authOtpFailed);
        row("9 code flow 429", 429, R"({"message":"Too Many Requests."})", kOtp, C::authOtpTooFrequent);
        row("10 bad password", 400, R"({"message":"Failed to authenticate."})", kNone, C::authBadCredentials);
        row("11 registration 400", 400, R"({"message":"Failed to create record."})", kRegister, C::authRegisterFailed);
        // The 502 and 501 rows both carry a message, yet the status decides and the message is not
        // shown.
        row("12 Apple 502", 502, R"({"message":"Bad gateway"})", kApple, C::authServiceUnavailable);
        row("12 provider not configured (501)", 501, R"({"message":"服务器未配置 Google 登录。"})", kGoogle,
            C::authServiceUnavailable);
        row("13 any other message", 401, R"({"message":"Google 登录凭证无效或已过期。"})", kGoogle,
            C::authServerMessage, "Google 登录凭证无效或已过期。");
        // From here to row 19 neither a status nor a message helps, so the flags alone pick the
        // text; without a flag it is the one for signing in.
        row("14 Apple without an answer", 0, R"({})", kApple, C::authAppleFailed);
        row("15 Google without an answer", 0, R"({})", kGoogle, C::authGoogleFailed);
        row("16 WeChat without an answer", 0, R"({})", kWeChat, C::authWechatFailed);
        row("17 code flow without an answer", 0, R"({})", kOtp, C::authOtpFailed);
        row("18 registration without an answer", 0, R"({})", kRegister, C::authRegisterFallback);
        row("19 sign-in without an answer", 0, R"({})", kNone, C::authLoginFallback);
        row("a message that is not text counts as text", 418, R"({"message":42})", kNone, C::authServerMessage, "42");
    }

    void mapsRefusals()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(PocketBaseAuthErrorFlags, flags);
        QFETCH(AppErrorCode, code);
        QFETCH(QString, message);
        // The temporary UTF-8 buffer lives until the end of this statement, long enough for the
        // answer to be parsed.
        const AppError error = describePocketBaseAuthError(refusal(status, answer.toUtf8().constData()), flags);
        // Names are compared instead of enum values, so a failure prints readable text.
        QCOMPARE(appErrorCodeName(error.code()), appErrorCodeName(code));
        if (code == AppErrorCode::authServerMessage)
            QCOMPARE(error.message().value_or(QString()), message);
    }

    // Too many code requests keeps the server's wait for the screens to name.
    void tooManyCodesKeepsTheWait()
    {
        PocketBaseClientError limited = refusal(429, R"({"message":"Too Many Requests."})");
        // Without a wait from the server the result is none, not zero seconds.
        QCOMPARE(otpRetryAfterSeconds(describePocketBaseAuthError(limited, kOtp)), std::nullopt);
        limited.setRetryAfterSeconds(30);
        // Described anew, because the wait has to be on the client error at the time it is turned
        // into an AppError.
        const AppError error = describePocketBaseAuthError(limited, kOtp);
        QCOMPARE(error.code(), AppErrorCode::authOtpTooFrequent);
        QCOMPARE(otpRetryAfterSeconds(error), std::optional<int>(30));
    }

    void mapsRefusedDeletion()
    {
        const auto codeOf = [](int status, const char *answer) {
            return appErrorCodeName(describeDeleteAccountError(refusal(status, answer)).code());
        };
        // The message "x" is not shown: 401, 403 and 404 are decided by status before any text is
        // considered.
        QCOMPARE(codeOf(401, R"({"message":"x"})"), QStringLiteral("authNotLoggedIn"));
        QCOMPARE(codeOf(403, R"({})"), QStringLiteral("authNotLoggedIn"));
        QCOMPARE(codeOf(404, R"({"message":"x"})"), QStringLiteral("accountDeleteUnsupported"));
        QCOMPARE(codeOf(500, R"({})"), QStringLiteral("accountDeleteFailed"));
        QCOMPARE(codeOf(0, R"({})"), QStringLiteral("accountDeleteFailed"));
        // A 400 has no text of its own here, so the server's message is used; the 500 and 0 above
        // had none and fell back.
        const AppError withMessage = describeDeleteAccountError(refusal(400, R"({"message":"请确认删除账号。"})"));
        QCOMPARE(withMessage.code(), AppErrorCode::authServerMessage);
        QCOMPARE(withMessage.message().value_or(QString()), QStringLiteral("请确认删除账号。"));
    }

    void providersAreStrictBooleans()
    {
        // The text "true", the number 1 and null all read as false; a JSON true is needed.
        const SyncAuthProviders mixed = SyncAuthProviders::fromJson(json::parse(QStringLiteral(
            R"({"apple":"true","google":1,"wechat":true,"hasOwnEmail":null,"canUnlinkApple":false,"canUnlinkWeChat":true})")));
        // Seven values stand against six keys in the answer: a missing key is false as well. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(mixed, (SyncAuthProviders{false, false, true, false, false, false, true}));
        // An answer that is not an object gives the defaults instead of an error.
        QCOMPARE(SyncAuthProviders::fromJson(json::parse(QStringLiteral("[true]"))), SyncAuthProviders{});
    }

    void ownAddresses_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<bool>("own");
        QTest::newRow("plain") << "ada@example.com" << false << true;
        // No dot is needed in the domain, so this short address counts.
        QTest::newRow("three characters") << "a@b" << false << true;
        // Blanks are cut and case is ignored before the domain is compared.
        QTest::newRow("relay, any case, blanks") << "  X1@PrivateRelay.AppleID.com " << true << false;
        // The relay domain must follow the at sign directly; matching the end of the text alone
        // would take this address for a relay.
        QTest::newRow("relay domain as a subdomain") << "x@mail.privaterelay.appleid.com" << false << true;
        QTest::newRow("no at sign") << "example.com" << false << false;
        QTest::newRow("blank") << "   " << false << false;
    }

    void ownAddresses()
    {
        QFETCH(QString, email);
        QFETCH(bool, relay);
        QFETCH(bool, own);
        QCOMPARE(isPrivateRelayEmail(email), relay);
        QCOMPARE(hasOwnEmail(email), own);
        QCOMPARE(hasOwnEmail(std::nullopt), false);
    }

    void profileOfARecord()
    {
        const SyncUserProfile relay = PocketBaseAuthService::profileFromRecord(
            json::parse(QStringLiteral(R"({"id":"u1","email":"x@privaterelay.appleid.com","name":"Ada"})")));
        // The relay address is left out of the profile, while the id and the name stay.
        QCOMPARE(relay, (SyncUserProfile{QStringLiteral("u1"), std::nullopt, QStringLiteral("Ada")}));
        const SyncUserProfile own = PocketBaseAuthService::profileFromRecord(
            json::parse(QStringLiteral(R"({"id":"u2","email":"ada@example.com"})")));
        // A missing name becomes an empty string, whereas a missing address would be nullopt.
        QCOMPARE(own, (SyncUserProfile{QStringLiteral("u2"), QStringLiteral("ada@example.com"), QString()}));
        // A record without an id does not count as signed in.
        QVERIFY(!PocketBaseAuthService::profileFromRecord(json::parse(QStringLiteral(R"({"name":"x"})"))).isSignedIn());
    }
};

VELLORA_TEST_MAIN_CORE(PocketBaseAuthErrorsTest)

#include "pocketbase_auth_errors_test.moc"
