// Notification ids and payloads: the same in every run, and a reminder never shares its id with the
// Nimbo notice of the same to-do.
#include "platform/notifications/todo_reminder_policy.h"
#include "support/test_main.h"

// Lets an optional string be a column of the data table. The macro has to stand outside any
// namespace and before the type's first use there.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace vellora;

class TodoReminderPolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixed values: a later run must find what an earlier one scheduled, whatever the hash seed.
    void idsAreTheSameInEveryRun_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("id");
        // The expected ids are written out and not computed, so a change to the hash shows up
        // here. Such a change would leave notifications scheduled by earlier runs under ids that
        // no longer match.
        QTest::newRow("to-do") << QStringLiteral("1700000000000000") << 526899156;
        QTest::newRow("nimbo notice") << QStringLiteral("nimbo:1700000000000000") << 1990542119;
        // An empty key is not an error; it gets an ordinary id.
        QTest::newRow("empty") << QString() << 1837999992;
        QTest::newRow("chinese") << QStringLiteral("待办-7") << 1906141001;
    }
    void idsAreTheSameInEveryRun()
    {
        QFETCH(QString, key);
        QFETCH(int, id);
        QCOMPARE(notificationIdForTodo(key), id);
        QVERIFY(id >= 0);
    }

    void aReminderAndItsNimboNoticeDiffer()
    {
        // The notice hashes the same to-do id behind a prefix. For 1700000000000000 the table
        // above gives 526899156 for the reminder and 1990542119 for the notice.
        for (const QString &todoId : {QStringLiteral("1"), QStringLiteral("1700000000000000"), QStringLiteral("x")}) {
            QVERIFY(notificationIdForTodo(todoId) != notificationIdForTodo(kNimboNoticeKeyPrefix + todoId));
            QCOMPARE(reminderPayloadForTodo(todoId), QStringLiteral("todo:") + todoId);
        }
    }

    void payloads_data()
    {
        QTest::addColumn<std::optional<QString>>("payload");
        QTest::addColumn<std::optional<QString>>("todoId");
        const std::optional<QString> none;
        QTest::newRow("plain") << std::optional<QString>(QStringLiteral("todo:42")) << std::optional<QString>("42");
        QTest::newRow("blanks around and inside")
            << std::optional<QString>(QStringLiteral("  todo:  42 \n")) << std::optional<QString>("42");
        QTest::newRow("prefix alone") << std::optional<QString>(QStringLiteral("todo:   ")) << none;
        // The prefix is compared with case, so this is not taken for a to-do.
        QTest::newRow("other case") << std::optional<QString>(QStringLiteral("TODO:42")) << none;
        QTest::newRow("other prefix") << std::optional<QString>(QStringLiteral("list:42")) << none;
        // Here the optional holds an empty string, while the next row holds nothing; neither gives
        // an id.
        QTest::newRow("empty") << std::optional<QString>(QString()) << none;
        QTest::newRow("absent") << none << none;
    }
    void payloads()
    {
        QFETCH(std::optional<QString>, payload);
        QFETCH(std::optional<QString>, todoId);
        QCOMPARE(todoIdFromNotificationPayload(payload), todoId);
    }
};

VELLORA_TEST_MAIN(TodoReminderPolicyTest)
#include "todo_reminder_policy_test.moc"
