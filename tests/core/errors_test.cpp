/*
 * Checks that error codes and their bare names convert both ways without loss, that a name lookup
 * is exact, and that an AppError shows its code's name as its text while keeping the optional
 * message apart.
 */
#include "core/errors.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

class ErrorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCodeRoundTripsByName()
    {
        // Pins the length of the list, since the loop below can check just the codes it contains.
        // Adding a code means changing 56 too.
        QCOMPARE(allAppErrorCodes().size(), qsizetype(56));
        QSet<QString> names;
        for (const AppErrorCode code : allAppErrorCodes()) {
            const QString name = appErrorCodeName(code);
            QVERIFY(!name.isEmpty());
            names.insert(name);
            QCOMPARE(appErrorCodeFromName(name), std::optional(code));
            QCOMPARE(appErrorCodeDescription(code), QStringLiteral("AppErrorCode.") + name);
        }
        // The set drops repeats, so two codes sharing a name would make it smaller than the list.
        QCOMPARE(names.size(), allAppErrorCodes().size());
        QCOMPARE(appErrorCodeName(AppErrorCode::notLoggedIn), QStringLiteral("notLoggedIn"));
        QCOMPARE(appErrorCodeName(AppErrorCode::accountDeleteUnsupported), QStringLiteral("accountDeleteUnsupported"));
    }

    void namesCompareExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letter case") << "NotLoggedIn";
        // This is what appErrorCodeDescription returns; the prefix must not be accepted in place
        // of the bare name.
        QTest::newRow("description form") << "AppErrorCode.notLoggedIn";
        QTest::newRow("padded") << " notLoggedIn";
        QTest::newRow("empty") << "";
    }

    void namesCompareExactly()
    {
        QFETCH(QString, text);
        QVERIFY(!appErrorCodeFromName(text).has_value());
    }

    void appErrorTextIsTheBareName()
    {
        const AppError error(AppErrorCode::authServerMessage, QStringLiteral("邮箱已被占用"));
        QCOMPARE(error.toString(), QStringLiteral("authServerMessage"));
        QCOMPARE(error.message(), std::optional<QString>(QStringLiteral("邮箱已被占用")));
        const AppError bare(AppErrorCode::groupNotFound);
        QCOMPARE(bare.toString(), QStringLiteral("groupNotFound"));
        QVERIFY(!bare.message().has_value());
        QCOMPARE(QString::fromUtf8(bare.what()), QStringLiteral("groupNotFound"));
    }
};

VELLORA_TEST_MAIN_CORE(ErrorsTest)
#include "errors_test.moc"
