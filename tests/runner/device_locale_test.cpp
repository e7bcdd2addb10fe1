/*
 * Checks how the preferred languages are worked out from environment variables and how the device
 * channel hands them out. LANGUAGE is looked at first and LANG last, and the first variable that
 * leaves a usable language supplies the whole list. Entries lose their codeset and modifier, get a
 * hyphen for the underscore, and are dropped if they name C or POSIX. The environment is passed in
 * as an object, so the settings of the machine running the tests play no part.
 */
#include "runner/device_locale_handler.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;

class DeviceLocaleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("expected");
        // The colons split the value into three entries. LANG adds nothing, because LANGUAGE has
        // already given an answer.
        QTest::newRow("LANGUAGE list in order, duplicates kept")
            << QStringList{"LANGUAGE=zh_CN:en_US:zh_CN", "LANG=fr_FR.UTF-8"} << QStringList{"zh-CN", "en-US", "zh-CN"};
        // "zh_CN.UTF-8" is cut at the dot and "sr_RS@latin" at the at sign.
        QTest::newRow("codeset and modifier dropped")
            << QStringList{"LANGUAGE=zh_CN.UTF-8:sr_RS@latin"} << QStringList{"zh-CN", "sr-RS"};
        QTest::newRow("C and POSIX dropped") << QStringList{"LANGUAGE=C:POSIX:de"} << QStringList{"de"};
        // A variable that is set but empty counts as not set.
        QTest::newRow("empty LANGUAGE falls through to LC_ALL")
            << QStringList{"LANGUAGE=", "LC_ALL=ja_JP.UTF-8", "LANG=en_US"} << QStringList{"ja-JP"};
        // The choice falls after filtering: C is dropped, nothing is left of LANGUAGE, and so LANG
        // is read.
        QTest::newRow("LANGUAGE of only C falls through")
            << QStringList{"LANGUAGE=C", "LANG=zh_TW.UTF-8"} << QStringList{"zh-TW"};
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_MESSAGES=en_GB.UTF-8", "LANG=zh_CN.UTF-8"} << QStringList{"en-GB"};
        QTest::newRow("LANG alone") << QStringList{"LANG=zh_CN.UTF-8"} << QStringList{"zh-CN"};
        // "C.UTF-8" loses its codeset first and is then dropped as C. The list stays empty; no
        // default language is put in.
        QTest::newRow("C locale gives nothing") << QStringList{"LANG=C.UTF-8"} << QStringList{};
        QTest::newRow("nothing set") << QStringList{} << QStringList{};
    }

    void readsTheEnvironment()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, expected);
        // Starts out empty and does not inherit the variables of the test process.
        QProcessEnvironment environment;
        for (const QString &variable : variables) {
            // "LANGUAGE=" splits into the name and an empty value. Only the part up to a second
            // equals sign would be kept, so rows must not use one in a value.
            const auto parts = variable.split(u'=');
            environment.insert(parts.value(0), parts.value(1));
        }
        QCOMPARE(runner::preferredLanguagesFromEnvironment(environment), expected);
    }

    void channelAnswersPreferredLanguagesOnly()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN:en"));
        MethodChannelRegistry registry;
        // The handler takes a function that supplies the environment; the lambda holds its own
        // copy.
        registry.setHandler(QString::fromLatin1(channels::deviceLocale),
                            runner::makeDeviceLocaleHandler([environment] { return environment; }));
        // An argument the method does not know must not change the answer.
        const MethodResult languages =
            test::await(registry.invoke(QString::fromLatin1(channels::deviceLocale),
                                        QStringLiteral("preferredLanguages"), QVariantMap{{"ignored", true}}));
        QCOMPARE(languages.kind(), MethodResult::Kind::Value);
        QCOMPARE(languages.value().toStringList(), QStringList({QStringLiteral("zh-CN"), QStringLiteral("en")}));
        // One letter short of the real name: methods are matched exactly.
        const MethodResult other = test::await(
            registry.invoke(QString::fromLatin1(channels::deviceLocale), QStringLiteral("preferredLanguage")));
        QCOMPARE(other.kind(), MethodResult::Kind::NotImplemented);
    }
};

VELLORA_TEST_MAIN_CORE(DeviceLocaleTest)
#include "device_locale_test.moc"
