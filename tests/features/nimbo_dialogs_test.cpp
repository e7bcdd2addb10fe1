// The Worker chooser of a hand-off over a real settings controller (statuses fed as the root feeds
// them: a look at a local mailbox, presence records from a sync), and the free-text note dialog.
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "nimbo_fixture.h"
#include "support/test_main.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

QString choiceName(const QueueWorkerChoice &choice)
{
    switch (choice.kind) {
    case QueueWorkerChoice::Kind::selected:
        return u"selected:"_s + choice.worker->name;
    case QueueWorkerChoice::Kind::cancelled:
        return u"cancelled"_s;
    case QueueWorkerChoice::Kind::noneAvailable:
        return u"none"_s;
    }
    return {};
}

} // namespace

class NimboDialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What is decided without asking: a preferred Worker that is available (its id padded), the
    // only available one, or none at all. A disabled Worker is never available.
    void choicesWithoutADialog()
    {
        NimboFixture f;
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        const NimboWorker linux = f.addWorker(u"Linux"_s);
        const NimboWorker spare = f.addWorker(u"Spare"_s, std::nullopt, false);
        f.heartbeat(spare);
        const auto choose = [&f](const QString &preferred) {
            return choiceName(
                await(chooseNimboWorkerForQueue(f.window.firstPage, f.settings->workers(), f.clock, preferred)));
        };

        QCOMPARE(choose(QString()), u"none"_s);
        f.heartbeat(mac);
        f.presence(linux, NimboWorkerPresence::onlineIdle);
        QCOMPARE(choose(u"  "_s + linux.id + u"\t"_s), u"selected:Linux"_s);
        QCOMPARE(choose(mac.id), u"selected:Mac"_s);

        // The preferred Worker went offline, one other is online: that one, no question.
        f.presence(linux, NimboWorkerPresence::offline);
        QCOMPARE(choose(linux.id), u"selected:Mac"_s);
        QCOMPARE(f.window.navigator->depth(), 1);
    }

    // Three enabled Workers, two online, and a disabled one: the dialog offers the two in order and
    // counts one offline; a tap on a row chooses it.
    void theDialogOffersTheAvailableWorkers()
    {
        NimboFixture f(false);
        const NimboWorker mac = f.addWorker(u"Mac"_s, u"/home/me/repo"_s);
        const NimboWorker away = f.addWorker(u"Away"_s);
        const NimboWorker linux = f.addWorker(u"Linux"_s, std::nullopt, true, NimboAgentProvider::cursorAgent);
        const NimboWorker off = f.addWorker(u"Off"_s, std::nullopt, false);
        f.heartbeat(mac);
        f.presence(linux, NimboWorkerPresence::onlineIdle);
        f.heartbeat(off);

        Started<QueueWorkerChoice> choosing =
            start(chooseNimboWorkerForQueue(f.window.firstPage, f.settings->workers(), f.clock, away.id));
        QTRY_COMPARE(f.topName(), u"nimbo-worker-chooser"_s);
        QList<SettingsTile *> rows = f.top()->findChildren<SettingsTile *>();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->title(), u"Mac"_s);
        QCOMPARE(rows.at(0)->subtitle(), u"Codex · repo · Online, waiting for tasks."_s);
        // No folder label: the agent and the status alone.
        QCOMPARE(rows.at(1)->title(), u"Linux"_s);
        QCOMPARE(rows.at(1)->subtitle(), u"Cursor Agent · Online, waiting for tasks."_s);
        QCOMPARE(f.find<QLabel>(u"nimbo-worker-chooser-offline"_s)->text(), u"1 offline Worker(s) are not listed."_s);
        QCOMPARE(rows.at(1)->accessibleName(), u"Linux"_s);

        f.click(u"nimbo-worker-choice-"_s + linux.id);
        QTRY_VERIFY(choosing.done());
        QCOMPARE(choiceName(choosing.value()), u"selected:Linux"_s);
    }

    void anOutsideClickCancelsTheChoice()
    {
        NimboFixture f;
        const NimboWorker mac = f.addWorker(u"Mac"_s);
        const NimboWorker linux = f.addWorker(u"Linux"_s);
        f.heartbeat(mac);
        f.heartbeat(linux);
        Started<QueueWorkerChoice> choosing =
            start(chooseNimboWorkerForQueue(f.window.firstPage, f.settings->workers(), f.clock));
        QTRY_COMPARE(f.topName(), u"nimbo-worker-chooser"_s);
        // Everything online: no offline line.
        QVERIFY(!f.find<QLabel>(u"nimbo-worker-chooser-offline"_s));
        f.clickOutside();
        QTRY_VERIFY(choosing.done());
        QCOMPARE(choiceName(choosing.value()), u"cancelled"_s);
    }

    // OK gives the text exactly as typed, blanks and line breaks included; an empty note too.
    void okGivesTheNoteUntrimmed()
    {
        NimboFixture f;
        // A line break is typed with Enter: the field takes several lines.
        for (const QString &typed : {u"  fix the login page first \n"_s, QString()}) {
            Started<std::optional<QString>> asking =
                start(showNimboNoteDialog(f.window.firstPage, u"给正在执行的任务补一句"_s));
            QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
            auto *field = f.find<TextArea>(u"nimbo-steer-field"_s);
            QTRY_VERIFY(field->hasFocus());
            QCOMPARE(f.find<QLabel>(u"nimbo-steer-description"_s)->text(),
                     u"不中断本次执行；Worker 读到后会按这个方向接着做。"_s);
            if (!typed.isEmpty()) {
                QTest::keyClicks(field, typed.chopped(1));
                QTest::keyClick(field, Qt::Key_Return);
            }
            f.click(u"nimbo-steer-ok"_s);
            QTRY_VERIFY(asking.done());
            QCOMPARE(asking.value(), std::optional(typed));
        }
    }

    void everyOtherWayOutGivesNothing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("escape") << u"escape"_s;
        QTest::newRow("outside") << u"outside"_s;
    }

    void everyOtherWayOutGivesNothing()
    {
        QFETCH(QString, way);
        NimboFixture f(false);
        const QString about = u"What you write becomes a new subtask; confirming puts the task back into the queue."_s;
        Started<std::optional<QString>> asking =
            start(showNimboNoteDialog(f.window.firstPage, u"Keep working"_s, about));
        QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
        QCOMPARE(f.find<QLabel>(u"nimbo-steer-description"_s)->text(), about);
        auto *field = f.find<TextArea>(u"nimbo-steer-field"_s);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, u"make it blue"_s);
        if (way == u"cancel")
            f.click(u"nimbo-steer-cancel"_s);
        else if (way == u"escape")
            QTest::keyClick(field, Qt::Key_Escape);
        else
            f.clickOutside();
        QTRY_VERIFY(asking.done());
        QCOMPARE(asking.value(), std::nullopt);
    }
};

VELLORA_TEST_MAIN(NimboDialogsTest)
#include "nimbo_dialogs_test.moc"
