/*
 * Checks how an account region is worked out from device language codes, a store country code and
 * a stored name, and how the device's preferred languages are read over a method channel. The
 * region tests are plain function calls fed by data rows. The language tests put a scripted
 * handler into a MethodChannelRegistry, build a DevicePreferredLanguages on that registry and
 * await read(). Where the host gives no usable entry, the result is compared with
 * DevicePreferredLanguages::fallback(), whose first entries have a test of their own.
 */
#include "core/account_region.h"
#include "core/device_preferred_languages.h"
#include "core/method_channel.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;

// QTest::addColumn and QFETCH move row values around by their Qt metatype, so each custom column
// type is declared here. The macro specialises a Qt template and therefore has to stay at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(AccountRegion)
Q_DECLARE_METATYPE(std::optional<AccountRegion>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString s_channel = QString::fromLatin1(channels::deviceLocale);

// Scripts the host side of the locale channel: "preferredLanguages" gets a copy of `answer`, any
// other method gets notImplemented. `calls` is kept as a raw pointer, so the counter must live as
// long as the handler can still be called.
void answerWith(MethodChannelRegistry &registry, MethodResult answer, int *calls = nullptr)
{
    // The captures belong to the closure and not to the coroutine frame. The body has no co_await,
    // so it is done with them before the call returns; a suspension added here would need the
    // closure to stay alive until the resume.
    registry.setHandler(s_channel, [answer, calls](MethodCall call) -> QCoro::Task<MethodResult> {
        // Counted before the method name is checked, so a call with an unexpected name would show
        // up too.
        if (calls)
            ++*calls;
        if (call.method != QLatin1String("preferredLanguages"))
            co_return MethodResult::notImplemented();
        co_return answer;
    });
}

} // namespace

class AccountRegionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regionFromDeviceLanguages_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<AccountRegion>("expected");
        // Blank entries are passed over and the language part alone decides: zh_Hant_TW gives
        // china although script and territory are not those of the mainland.
        QTest::newRow("blank skipped, then zh_Hant_TW") << QStringList{"  ", "zh_Hant_TW"} << AccountRegion::china;
        QTest::newRow("only the first non-blank counts")
            << QStringList{"en-US", "zh-CN"} << AccountRegion::international;
        QTest::newRow("empty list") << QStringList{} << AccountRegion::international;
        QTest::newRow("bare zh, upper case, padded") << QStringList{" ZH "} << AccountRegion::china;
        QTest::newRow("zh_CN underscore") << QStringList{"zh_CN"} << AccountRegion::china;
        // A match needs "zh" to be the whole language part, ended by "-", "_" or the end of the
        // text; a bare prefix test would wrongly take "zhx".
        QTest::newRow("zhx is not Chinese") << QStringList{"zhx"} << AccountRegion::international;
        QTest::newRow("only blanks") << QStringList{"", "\t"} << AccountRegion::international;
    }

    void regionFromDeviceLanguages()
    {
        QFETCH(QStringList, codes);
        QFETCH(AccountRegion, expected);
        QCOMPARE(accountRegionFromDeviceLanguageCodes(codes), expected);
    }

    void regionFromStoreCountry_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<AccountRegion>>("expected");
        // The code is trimmed and compared without regard to case, and the three-letter CHN counts
        // the same as CN.
        QTest::newRow("lower-case chn with spaces")
            << std::optional<QString>(" chn ") << std::optional(AccountRegion::china);
        QTest::newRow("CN") << std::optional<QString>("CN") << std::optional(AccountRegion::china);
        QTest::newRow("US") << std::optional<QString>("US") << std::optional(AccountRegion::international);
        // Empty, blank and absent codes give no region at all instead of international, so a
        // caller can tell an unknown store from a foreign one.
        QTest::newRow("empty") << std::optional<QString>("") << std::optional<AccountRegion>();
        QTest::newRow("blank") << std::optional<QString>("  ") << std::optional<AccountRegion>();
        QTest::newRow("none") << std::optional<QString>() << std::optional<AccountRegion>();
    }

    void regionFromStoreCountry()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<AccountRegion>, expected);
        QCOMPARE(tryAccountRegionFromStorefrontCountryCode(code), expected);
    }

    // Stored names are matched case-sensitively, unlike country codes, and whatever is not
    // recognised, "China" included, becomes international. The loop checks that each region
    // survives being written and read back, and that toggling twice returns to the start.
    void storedFormsCompareExactly()
    {
        QCOMPARE(accountRegionFromStorage(QStringLiteral("china")), AccountRegion::china);
        QCOMPARE(accountRegionFromStorage(QStringLiteral("international")), AccountRegion::international);
        QCOMPARE(accountRegionFromStorage(QStringLiteral("China")), AccountRegion::international);
        QCOMPARE(accountRegionFromStorage(std::nullopt), AccountRegion::international);
        for (AccountRegion region : {AccountRegion::international, AccountRegion::china}) {
            QCOMPARE(accountRegionFromStorage(accountRegionStorageName(region)), region);
            QVERIFY(toggled(region) != region);
            QCOMPARE(toggled(toggled(region)), region);
        }
    }

    void preferredLanguagesKeepNonBlankHostEntries()
    {
        MethodChannelRegistry registry;
        answerWith(registry, MethodResult::value(QVariantList{QStringLiteral(" zh-Hans-CN"), QStringLiteral("  "),
                                                              QString(), QStringLiteral("en-US")}));
        DevicePreferredLanguages languages(registry, true);
        // Filtering drops the blank and null entries but does not trim the others: " zh-Hans-CN"
        // keeps its leading space, and the host's order stays as it was.
        QCOMPARE(test::await(languages.read()), QStringList({QStringLiteral(" zh-Hans-CN"), QStringLiteral("en-US")}));
    }

    void preferredLanguagesFallBack_data()
    {
        // The number is an index into the `answers` list of the test function, so rows and list
        // have to be kept in the same order.
        QTest::addColumn<int>("answer");
        QTest::newRow("error") << 0;
        QTest::newRow("nothing") << 1;
        QTest::newRow("blank entries only") << 2;
        QTest::newRow("not implemented") << 3;
        QTest::newRow("no handler") << 4;
    }

    void preferredLanguagesFallBack()
    {
        QFETCH(int, answer);
        MethodChannelRegistry registry;
        const QList<MethodResult> answers = {
            MethodResult::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("不可用")),
            MethodResult::nothing(),
            MethodResult::value(QStringList{QStringLiteral(" "), QString()}),
            MethodResult::notImplemented(),
        };
        // Row 4 equals answers.size(), so no handler is installed and read() meets a channel that
        // nobody serves.
        if (answer < answers.size())
            answerWith(registry, answers.at(answer));
        // Passing true makes read() ask the host even in test mode; without it the fallback would
        // come back at once and these rows would prove nothing.
        DevicePreferredLanguages languages(registry, true);
        const QStringList read = test::await(languages.read());
        QCOMPARE(read, DevicePreferredLanguages::fallback());
    }

    void fallbackListsRuntimeThenToolkitLocales()
    {
        // The test main pins C.UTF-8 for the process and English (US) as Qt's default locale.
        const QStringList fallback = DevicePreferredLanguages::fallback();
        // A failed QVERIFY returns from the test, which keeps the at() calls below within the
        // list.
        QVERIFY(fallback.size() >= 3);
        QCOMPARE(fallback.at(0), QLocale::system().name());
        QCOMPARE(fallback.at(1), QStringLiteral("en-US"));
        QCOMPARE(fallback.at(2), QStringLiteral("en"));
    }

    // The scripted host would answer zh-CN, so a read that used it would differ from the fallback.
    // The counter also catches a read that asks the host and then throws the answer away.
    void testModeSkipsTheHost()
    {
        MethodChannelRegistry registry;
        int calls = 0;
        answerWith(registry, MethodResult::value(QStringList{QStringLiteral("zh-CN")}), &calls);
        DevicePreferredLanguages languages(registry); // the test main sets test mode
        QCOMPARE(test::await(languages.read()), DevicePreferredLanguages::fallback());
        QCOMPARE(calls, 0);
    }
};

VELLORA_TEST_MAIN_CORE(AccountRegionTest)
#include "account_region_test.moc"
