// The answers of a Nimbo dispatch and of a Worker's deletion in both languages.
#include "app/nimbo_dispatch_texts.h"
#include "l10n/app_localizations.h"
#include "support/test_main.h"

using namespace vellora;
using namespace Qt::StringLiterals;

// The rows call the text functions while the table is built, and the test function just compares.
// Both languages are taken explicitly, so the result does not depend on the language of the
// machine.
class NimboDispatchTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const AppLocalizations &zh = AppLocalizations::chinese();
        const AppLocalizations &en = AppLocalizations::english();
        const QString alpha = QStringLiteral("Alpha");

        QTest::newRow("queued, zh") << nimboQueuedForWorkerText(zh, alpha) << u"已加入执行队列，等待「Alpha」领取。"_s;
        QTest::newRow("queued, en") << nimboQueuedForWorkerText(en, alpha)
                                    << u"Added to the queue, waiting for \"Alpha\" to pick it up."_s;
        QTest::newRow("queued locally, zh")
            << nimboQueuedLocallyText(zh, alpha) << u"已加入「Alpha」的本机执行队列。"_s;
        QTest::newRow("queued locally, en")
            << nimboQueuedLocallyText(en, alpha) << u"Added to the queue of \"Alpha\" on this computer."_s;
        QTest::newRow("local write failed, zh")
            << nimboLocalQueueFailedText(zh) << u"已加入执行队列，但写入本机工作区失败，将等待自动领取。"_s;
        QTest::newRow("local write failed, en")
            << nimboLocalQueueFailedText(en)
            << u"Added to the queue, but the workspace on this computer could not be written. It will wait to be "
               u"picked up automatically."_s;
        // Chinese has one wording for every number, while English needs the two rows below: with 1
        // it says "1 task" and "Interrupt it", with 3 it says "3 tasks" and "Interrupt them".
        QTest::newRow("still running, zh")
            << nimboWorkerStillRunningText(zh, alpha, 2) << u"「Alpha」还有 2 条任务在执行，先中断或等它跑完再删除。"_s;
        QTest::newRow("still running one, en")
            << nimboWorkerStillRunningText(en, alpha, 1)
            << u"\"Alpha\" still has 1 task running. Interrupt it or let it finish, then delete the Worker."_s;
        QTest::newRow("still running, en")
            << nimboWorkerStillRunningText(en, alpha, 3)
            << u"\"Alpha\" still has 3 tasks running. Interrupt them or let them finish, then delete the Worker."_s;
        // A name is inserted as it is, markers and all.
        QTest::newRow("name with markers, zh") << nimboWorkerStillRunningText(zh, u"%1 %2"_s, 4)
                                               << u"「%1 %2」还有 4 条任务在执行，先中断或等它跑完再删除。"_s;
        // The name looks like the marker of a second value. Inserting the name first and the
        // number in a second step would turn it into "4"; the expected text keeps "%2" in the
        // quotes and shows 4 just once.
        QTest::newRow("name with markers, en")
            << nimboWorkerStillRunningText(en, u"%2"_s, 4)
            << u"\"%2\" still has 4 tasks running. Interrupt them or let them finish, then delete the Worker."_s;
        // The same rule for a text with a single value: the marker in the name must not be filled
        // again.
        QTest::newRow("label with a marker")
            << nimboQueuedLocallyText(en, u"%1"_s) << u"Added to the queue of \"%1\" on this computer."_s;
    }

    void texts()
    {
        QFETCH(QString, text);
        // QTEST fetches the expected column itself and names the failing row.
        QTEST(text, "expected");
    }
};

VELLORA_TEST_MAIN_CORE(NimboDispatchTextsTest)
#include "nimbo_dispatch_texts_test.moc"
