#include "domain/nimbo/nimbo_claim_policy.h"
#include "support/test_main.h"

using namespace vellora;

Q_DECLARE_METATYPE(vellora::NimboClaimArbitration)

class NimboClaimTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Worker "a" asks; the registry holds a, b, c and d; a and c are online here. Each copy is
    // written as the Worker id inside its task file, "-" for a file that names none.
    void arbitration_data()
    {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<NimboClaimArbitration>("answer");
        QTest::newRow("no copy") << QStringList() << NimboClaimArbitration::claim;
        QTest::newRow("waits for this Worker already") << QStringList({"a"}) << NimboClaimArbitration::skip;
        QTest::newRow("names no Worker") << QStringList({"-"}) << NimboClaimArbitration::skip;
        QTest::newRow("blank Worker") << QStringList({"  "}) << NimboClaimArbitration::skip;
        QTest::newRow("Worker unknown to the registry") << QStringList({"x"}) << NimboClaimArbitration::skip;
        QTest::newRow("another Worker online here") << QStringList({"c"}) << NimboClaimArbitration::skip;
        QTest::newRow("configured Worker offline here") << QStringList({" b "}) << NimboClaimArbitration::supersede;
        QTest::newRow("all copies offline") << QStringList({"b", "d"}) << NimboClaimArbitration::supersede;
        QTest::newRow("one copy still alive") << QStringList({"b", "c"}) << NimboClaimArbitration::skip;
        QTest::newRow("one copy unowned") << QStringList({"d", "-"}) << NimboClaimArbitration::skip;
    }

    void arbitration()
    {
        QFETCH(QStringList, copies);
        QFETCH(NimboClaimArbitration, answer);
        QList<NimboOutstandingExecution> files;
        for (const QString &owner : copies) {
            NimboOutstandingExecution file;
            file.taskId = QStringLiteral("1718000000000001");
            file.path = QStringLiteral("/w/.nimbo/inbox/") + file.taskId + QStringLiteral(".task");
            if (owner != u"-")
                file.workerId = owner;
            files.append(file);
        }
        const auto result = NimboClaimPolicy::arbitrate({.workerId = QStringLiteral("a"),
                                                         .configuredWorkerIds = {"a", "b", "c", "d"},
                                                         .onlineLocalWorkerIds = {"a", "c"},
                                                         .copies = files});
        QCOMPARE(result, answer);
    }
};

VELLORA_TEST_MAIN_CORE(NimboClaimTest)
#include "nimbo_claim_test.moc"
