#include "domain/todo/todo_list_target.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

// These let the test tables carry both types. The macro has to stand in the global namespace,
// outside the anonymous one below, and takes the full type name.
Q_DECLARE_METATYPE(vellora::TodoListTarget)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

TodoCategory list(const char *id, const char *name)
{
    // Fields other than id and name keep their defaults. The names contain Chinese text, so the
    // bytes are read as UTF-8.
    TodoCategory category;
    category.id = QString::fromUtf8(id);
    category.name = QString::fromUtf8(name);
    return category;
}

const QList<TodoCategory> &catalogue()
{
    // Built on the first call and then returned by reference, so callers see the same two lists.
    // The second has an empty name on purpose, to separate "has no name" from "does not exist".
    static const QList<TodoCategory> lists{list("work", "工作"), list("nameless", "")};
    return lists;
}

} // namespace

class TodoListTargetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTargetReadsBackFromItsStorageId_data()
    {
        QTest::addColumn<TodoListTarget>("target");
        QTest::addColumn<QString>("storageId");
        QTest::newRow("category") << TodoListTarget::category(QStringLiteral("work")) << "cat:work";
        // The id is stored as it is: spaces stay, and a colon inside it is no separator, so
        // reading back must cut just the leading "cat:".
        QTest::newRow("category id kept untrimmed") << TodoListTarget::category(QStringLiteral(" a:b ")) << "cat: a:b ";
        QTest::newRow("nimbo") << TodoListTarget::nimbo() << "nimbo";
        QTest::newRow("orphan") << TodoListTarget::orphan() << "orphan";
        QTest::newRow("today") << TodoListTarget::today() << "today";
        QTest::newRow("important") << TodoListTarget::important() << "important";
        QTest::newRow("recentlyUpdated") << TodoListTarget::recentlyUpdated() << "recentlyUpdated";
    }

    void everyTargetReadsBackFromItsStorageId()
    {
        QFETCH(TodoListTarget, target);
        QFETCH(QString, storageId);
        QCOMPARE(target.storageId(), storageId);
        // The text must give back an equal target, so a change to the stored form has to be made
        // in both directions at once.
        QCOMPARE(TodoListTarget::fromStorage(storageId), std::optional(target));
        QCOMPARE(target.toString(), QStringLiteral("TodoListTarget(%1)").arg(storageId));
    }

    void textsThatNameNoTargetGiveNone_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        // The prefix without an id after it is refused rather than read as a category with an
        // empty id.
        QTest::newRow("cat: alone") << std::optional<QString>(QStringLiteral("cat:"));
        QTest::newRow("capital") << std::optional<QString>(QStringLiteral("Today"));
        // Unlike group ids, which are trimmed on reading, this text has to match exactly, in
        // blanks as well as in case.
        QTest::newRow("leading blank") << std::optional<QString>(QStringLiteral(" today"));
        QTest::newRow("trailing blank") << std::optional<QString>(QStringLiteral("nimbo "));
        // Pinned-list ids use a form of their own that storage text does not accept;
        // fromPinnedListId reads them.
        QTest::newRow("pinned-list id") << std::optional<QString>(QStringLiteral("smart_list:today"));
    }

    void textsThatNameNoTargetGiveNone()
    {
        QFETCH(std::optional<QString>, text);
        QCOMPARE(TodoListTarget::fromStorage(text), std::nullopt);
    }

    void aListTargetWithoutAnIdDoesNotReadBack()
    {
        // A category target can be built without an id. It still writes "cat:", but that text
        // reads back as nothing, so the round trip holds just for categories with an id.
        const TodoListTarget idless = TodoListTarget::category(std::nullopt);
        QCOMPARE(idless.storageId(), QStringLiteral("cat:"));
        QCOMPARE(TodoListTarget::fromStorage(idless.storageId()), std::nullopt);
        QVERIFY(!idless.isResolvable(catalogue()));
        // A category missing from the catalogue is titled by its id; with no id either, the title
        // is empty.
        QCOMPARE(idless.title(true, catalogue(), QStringLiteral("DOdiz"), 120), QString());
    }

    void equalityAndHashFollowKindAndId()
    {
        const TodoListTarget a = TodoListTarget::category(QStringLiteral("work"));
        const TodoListTarget b = TodoListTarget::category(QStringLiteral("work"));
        QCOMPARE(a, b);
        // QSet finds elements by hash first, so equal targets with different hashes would be
        // stored twice.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != TodoListTarget::category(QStringLiteral("home")));
        // A list named like a smart list is still a list.
        QVERIFY(TodoListTarget::category(QStringLiteral("today")) != TodoListTarget::today());
        // An id that is absent and an id that is an empty string are different values, as
        // std::optional compares them.
        QVERIFY(TodoListTarget::category(std::nullopt) != TodoListTarget::category(QString()));
        const QSet<TodoListTarget> targets{a,
                                           b,
                                           TodoListTarget::nimbo(),
                                           TodoListTarget::orphan(),
                                           TodoListTarget::today(),
                                           TodoListTarget::important(),
                                           TodoListTarget::recentlyUpdated()};
        // Seven targets go in and a equals b, so 6 stay. Fewer would mean that two kinds compare
        // as equal.
        QCOMPARE(targets.size(), 6);
    }

    void onlyAListTargetNeedsItsListToResolve()
    {
        QVERIFY(TodoListTarget::category(QStringLiteral("work")).isResolvable(catalogue()));
        // Resolving asks whether the id is in the catalogue; an empty name does not matter.
        QVERIFY(TodoListTarget::category(QStringLiteral("nameless")).isResolvable(catalogue()));
        QVERIFY(!TodoListTarget::category(QStringLiteral("gone")).isResolvable(catalogue()));
        for (const TodoListTarget &smart : {TodoListTarget::nimbo(), TodoListTarget::orphan(), TodoListTarget::today(),
                                            TodoListTarget::important(), TodoListTarget::recentlyUpdated()})
            QVERIFY(smart.isResolvable({}));
    }

    void titlesInBothLanguages_data()
    {
        QTest::addColumn<TodoListTarget>("target");
        QTest::addColumn<QString>("nimboName");
        // Minutes, shown by the title in the largest unit that divides them evenly.
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("a list") << TodoListTarget::category(QStringLiteral("work")) << "" << 120 << "工作"
                                << "工作";
        // The name is gone together with the list, so the id serves as the title in both
        // languages.
        QTest::newRow("a deleted list is its id")
            << TodoListTarget::category(QStringLiteral("gone")) << "" << 120 << "gone"
            << "gone";
        QTest::newRow("nimbo, Chinese default") << TodoListTarget::nimbo() << "DOdiz" << 120 << "DOdiz的待办"
                                                << "DOdiz Todos";
        QTest::newRow("nimbo, English default")
            << TodoListTarget::nimbo() << "Vode RO Rerevadira" << 120 << "Vode RO Rerevadira的待办"
            << "Vode RO Rerevadira Todos";
        QTest::newRow("orphan") << TodoListTarget::orphan() << "" << 120 << "其他"
                                << "Other";
        QTest::newRow("today") << TodoListTarget::today() << "" << 120 << "今日事项"
                               << "Today";
        QTest::newRow("important") << TodoListTarget::important() << "" << 120 << "重要事项"
                                   << "Important";
        QTest::newRow("recently updated, hours") << TodoListTarget::recentlyUpdated() << "" << 60 << "最近 1 小时"
                                                 << "Last 1 hours";
        // 4320 is 3 times 1440, so it reads as 3 days. The 60 above is one whole hour, and 90
        // below is no whole number of hours, so it stays in minutes.
        QTest::newRow("recently updated, days") << TodoListTarget::recentlyUpdated() << "" << 4320 << "最近 3 天"
                                                << "Last 3 days";
        QTest::newRow("recently updated, minutes") << TodoListTarget::recentlyUpdated() << "" << 90 << "最近 90 分钟"
                                                   << "Last 90 minutes";
        // Zero divides evenly by a day and by an hour too, so it needs its own case to read as
        // minutes.
        QTest::newRow("recently updated, no window") << TodoListTarget::recentlyUpdated() << "" << 0 << "最近 0 分钟"
                                                     << "Last 0 minutes";
    }

    void titlesInBothLanguages()
    {
        QFETCH(TodoListTarget, target);
        QFETCH(QString, nimboName);
        QFETCH(int, window);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(target.title(true, catalogue(), nimboName, window), chinese);
        QCOMPARE(target.title(false, catalogue(), nimboName, window), english);
    }

    void pinnedListIdsBecomeTargets()
    {
        using Target = std::optional<TodoListTarget>;
        QCOMPARE(TodoListTarget::fromPinnedListId(QStringLiteral("smart_list:nimbo")), Target(TodoListTarget::nimbo()));
        QCOMPARE(TodoListTarget::fromPinnedListId(QStringLiteral("smart_list:today")), Target(TodoListTarget::today()));
        QCOMPARE(TodoListTarget::fromPinnedListId(QStringLiteral("smart_list:important")),
                 Target(TodoListTarget::important()));
        // An id without the smart-list prefix is taken as a category id, with no check that such a
        // category exists.
        QCOMPARE(TodoListTarget::fromPinnedListId(QStringLiteral("work")),
                 Target(TodoListTarget::category(QStringLiteral("work"))));
        // An empty id gives no target, just as a missing one does, rather than a category with an
        // empty id.
        QCOMPARE(TodoListTarget::fromPinnedListId(QString()), std::nullopt);
        QCOMPARE(TodoListTarget::fromPinnedListId(std::nullopt), std::nullopt);
    }
};

VELLORA_TEST_MAIN_CORE(TodoListTargetTest)
#include "todo_list_target_test.moc"
