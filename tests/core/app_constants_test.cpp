/*
 * Pins down the app's fixed addresses and small yes-or-no rules, together with the two cooldowns.
 * Address tests build the expected text from the base address functions, so they check paths and
 * language choice and not the host names. Cooldown tests take a fixed local time, add a number of
 * microseconds and pass both instants in, so no real clock is involved.
 */
#include "core/app_constants.h"
#include "core/cooldowns.h"
#include "support/test_main.h"

using namespace vellora;

class AppConstantsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The language part of the tag decides, in any case and with "-" or "_" after it. Whatever is
    // not English, an empty tag included, gets the Chinese pages.
    void legalPagesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("language");
        QTest::newRow("EN_gb") << "EN_gb"
                               << "en";
        QTest::newRow("en-US") << "en-US"
                               << "en";
        QTest::newRow("zh-Hans") << "zh-Hans"
                                 << "zh";
        QTest::newRow("fr") << "fr"
                            << "zh";
        QTest::newRow("eng is not en") << "eng"
                                       << "zh";
        QTest::newRow("empty") << ""
                               << "zh";
    }

    void legalPagesFollowTheLanguage()
    {
        QFETCH(QString, tag);
        QFETCH(QString, language);
        QCOMPARE(AppConstants::legalLanguageCode(tag), language);
        // Chinese pages sit at the root of the site and English ones under /en, so "EN_gb" is
        // expected to give the base plus "/en/terms-of-use/".
        const QString base = AppConstants::webSiteBaseUrl() + (language == QLatin1String("en") ? "/en" : "");
        QCOMPARE(AppConstants::aboutTermsUrlFor(tag), base + "/terms-of-use/");
        QCOMPARE(AppConstants::aboutPrivacyUrlFor(tag), base + "/privacy-policy/");
        QCOMPARE(AppConstants::aboutPersonalInfoListUrlFor(tag), base + "/personal-info-list/");
    }

    // Stricter than the legal pages: the code is compared as a whole and with its case, so "en-US"
    // and "EN" both lead to the zh document. A full tag has to be reduced to its language before
    // it is passed in if English is wanted.
    void documentsAreEnglishOnlyForExactlyEn_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("en-US") << "en-US"
                               << "zh";
        QTest::newRow("EN") << "EN"
                            << "zh";
        QTest::newRow("zh") << "zh"
                            << "zh";
    }

    void documentsAreEnglishOnlyForExactlyEn()
    {
        QFETCH(QString, code);
        QFETCH(QString, suffix);
        const QString root = AppConstants::contentServerBaseUrl() + "/CDN/Android/Release/2.3";
        QCOMPARE(AppConstants::publicTodoLibraryUrlFor(code), root + "/todo_library." + suffix + ".json");
        QCOMPARE(AppConstants::nimboMutteringsUrlFor(code), root + "/nimbo_mutterings." + suffix + ".json");
        // The legacy address takes its base as an argument and has no language in the file name.
        QCOMPARE(AppConstants::legacyTodoLibraryUrl(AppConstants::contentServerBaseUrl()), root + "/todo_library.json");
    }

    void siteAddressesAreSecure()
    {
        QVERIFY(AppConstants::webSiteBaseUrl().startsWith(QLatin1String("https://")));
        QVERIFY(AppConstants::contentServerBaseUrl().startsWith(QLatin1String("https://")));
        // Paths are appended with their own leading slash, so a base ending in one would give
        // "//terms-of-use/".
        QVERIFY(!AppConstants::webSiteBaseUrl().endsWith(u'/'));
    }

    // Ids are matched exactly. "smart_list:recent" shows that the prefix is not enough, and
    // "smart_list:Today" that case matters.
    void pinnableSmartLists()
    {
        for (const char *id : {"smart_list:nimbo", "smart_list:today", "smart_list:important"})
            QVERIFY(AppConstants::isPinnedSmartListId(QString::fromLatin1(id)));
        for (const char *id : {"smart_list:recent", "smart_list:Today", "", "cat_1"})
            QVERIFY(!AppConstants::isPinnedSmartListId(QString::fromLatin1(id)));
    }

    // The id must begin with a lower-case "wx" and is not trimmed first, so a copied id with a
    // leading space counts as not configured.
    void weChatNeedsAWxAppId()
    {
        QVERIFY(WeChatAuthConfig::isWebConfigured(QStringLiteral("wx1234567890")));
        QVERIFY(!WeChatAuthConfig::isWebConfigured(QString()));
        QVERIFY(!WeChatAuthConfig::isWebConfigured(QStringLiteral("WX123")));
        QVERIFY(!WeChatAuthConfig::isWebConfigured(QStringLiteral(" wx123")));
    }

    // The limit itself is allowed: 5000000 microseconds pass and 4999999 do not. A negative
    // distance, from a clock that was set back, is refused like one that is too short.
    void manualRefreshCooldown_data()
    {
        QTest::addColumn<qint64>("elapsedMicros");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("4.999999 s") << qint64(4999999) << false;
        QTest::newRow("5.000 s") << qint64(5000000) << true;
        QTest::newRow("at once") << qint64(0) << false;
        QTest::newRow("clock set back") << qint64(-1000000) << false;
        QTest::newRow("an hour") << qint64(3600000000) << true;
    }

    void manualRefreshCooldown()
    {
        QFETCH(qint64, elapsedMicros);
        QFETCH(bool, allowed);
        const DateTime last = DateTime::local(2026, 3, 14, 9, 30);
        QCOMPARE(ManualRefreshCooldown::allows(last, last.addMicroseconds(elapsedMicros)), allowed);
        // Without an earlier refresh there is nothing to wait for.
        QVERIFY(ManualRefreshCooldown::allows(std::nullopt, last));
    }

    // The rest is rounded up to whole seconds: after 0.5 s there are 59.5 s left, shown as 60, and
    // after 59.999 s there is still 1. Zero therefore appears only once the full minute has
    // passed, and it does not go negative later.
    void otpSendCooldown_data()
    {
        QTest::addColumn<qint64>("elapsedMicros");
        QTest::addColumn<int>("remaining");
        QTest::newRow("at once") << qint64(0) << 60;
        QTest::newRow("0.5 s") << qint64(500000) << 60;
        QTest::newRow("1.0 s") << qint64(1000000) << 59;
        QTest::newRow("59.0 s") << qint64(59000000) << 1;
        QTest::newRow("59.999 s") << qint64(59999000) << 1;
        QTest::newRow("60 s") << qint64(60000000) << 0;
        QTest::newRow("later") << qint64(600000000) << 0;
        // Both ends count in whole milliseconds, rounded down: 59.9995 s still leaves 1.
        QTest::newRow("sub-millisecond before the end") << qint64(59999500) << 1;
    }

    void otpSendCooldown()
    {
        QFETCH(qint64, elapsedMicros);
        QFETCH(int, remaining);
        // The send time does not fall on a whole second, so the count has to come from the
        // distance between the two instants and not from their seconds fields.
        const DateTime sent = DateTime::local(2026, 3, 14, 9, 30, 0, 0, 250);
        QCOMPARE(OtpSendCooldown::remainingSeconds(sent, sent.addMicroseconds(elapsedMicros)), remaining);
        // When no code has been sent, the wait is zero.
        QCOMPARE(OtpSendCooldown::remainingSeconds(std::nullopt, sent), 0);
    }
};

VELLORA_TEST_MAIN_CORE(AppConstantsTest)
#include "app_constants_test.moc"
