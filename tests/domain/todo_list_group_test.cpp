#include "core/errors.h"
#include "domain/todo/todo_list_group.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// Groups from a compact JSON list, read one by one.
QList<TodoListGroup> groupsFrom(const QByteArray &text)
{
    // Array order is kept, because the rows about ties and duplicates depend on it. If one element
    // is refused, the exception leaves this helper and no partial list comes back.
    QList<TodoListGroup> groups;
    for (const Json &element : json::parse(QByteArrayView(text)))
        groups.append(TodoListGroup::fromJson(element));
    return groups;
}

// "id:sortOrder" for each group, in list order.
QStringList layout(const QList<TodoListGroup> &groups)
{
    // Name, collapsed state and sort mode are left out, so a wrong one goes unseen here;
    // duplicateKeepsTheLaterFields compares those directly.
    QStringList parts;
    for (const TodoListGroup &group : groups)
        parts.append(QStringLiteral("%1:%2").arg(group.id).arg(group.sortOrder));
    return parts;
}

} // namespace

class TodoListGroupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected positions run from 0 without gaps: stored sort orders decide the sequence and are
    // then replaced by the place in the list.
    void ensureDefaults_data()
    {
        QTest::addColumn<QByteArray>("groups");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QByteArray("[]") << QStringList{"group_default:0", "group_completed:1"};
        // The missing default group joins with order 0 and so goes ahead of 5; the custom group is
        // then renumbered from 5 to 1.
        QTest::newRow("one custom group, order 5") << QByteArray(R"([{"id":"group_a","name":"A","sortOrder":5}])")
                                                   << QStringList{"group_default:0", "group_a:1", "group_completed:2"};
        // The default group has no fixed first place: -1 sorts below its 0, so the custom group
        // leads.
        QTest::newRow("custom group before the default one")
            << QByteArray(R"([{"id":"group_a","name":"A","sortOrder":-1}])")
            << QStringList{"group_a:0", "group_default:1", "group_completed:2"};
        // The completed group holds the lowest stored order, 0, yet ends at 2, so its stored order
        // must not take part in the sort.
        QTest::newRow("completed stored first still comes last")
            << QByteArray(R"([{"id":"group_completed","sortOrder":0},{"id":"group_default","sortOrder":1},)"
                          R"({"id":"group_a","name":"A","sortOrder":2}])")
            << QStringList{"group_default:0", "group_a:1", "group_completed:2"};
        // Orders 1, 4 and 9 become 0, 1 and 2, and the completed group, absent from the input, is
        // added as 3.
        QTest::newRow("stored order wins over list order")
            << QByteArray(R"([{"id":"group_b","name":"B","sortOrder":9},{"id":"group_default","sortOrder":4},)"
                          R"({"id":"group_a","name":"A","sortOrder":1}])")
            << QStringList{"group_a:0", "group_default:1", "group_b:2", "group_completed:3"};
        // Both orders are 1, so the sort has to be stable; breaking the tie by id would put
        // group_a first.
        QTest::newRow("equal orders keep their stored sequence")
            << QByteArray(R"([{"id":"group_b","name":"B","sortOrder":1},{"id":"group_a","name":"A","sortOrder":1}])")
            << QStringList{"group_default:0", "group_b:1", "group_a:2", "group_completed:3"};
        // The layout shows that one group_a is left and that it stands before group_b; which of
        // the two names survived is checked in duplicateKeepsTheLaterFields.
        QTest::newRow("duplicate ids keep one in the first place")
            << QByteArray(R"([{"id":"group_a","name":"Old","sortOrder":1},{"id":"group_b","name":"B","sortOrder":2},)"
                          R"({"id":"group_a","name":"New","sortOrder":1}])")
            << QStringList{"group_default:0", "group_a:1", "group_b:2", "group_completed:3"};
        // A missing id and an empty id both become group_default while reading, so the pair then
        // collapses like any other duplicate, and order 3 becomes 0.
        QTest::newRow("two nameless ids read as the default group")
            << QByteArray(R"([{"sortOrder":3},{"id":"","sortOrder":3}])")
            << QStringList{"group_default:0", "group_completed:1"};
    }

    void ensureDefaults()
    {
        QFETCH(QByteArray, groups);
        const QList<TodoListGroup> ensured = TodoListGroup::ensureDefaults(groupsFrom(groups));
        // QTEST looks up the expected value by column name in the current row, so the text must
        // match the one given to addColumn.
        QTEST(layout(ensured), "expected");
        // Applying it again changes nothing.
        QVERIFY(TodoListGroup::ensureDefaults(ensured) == ensured);
    }

    void duplicateKeepsTheLaterFields()
    {
        const QList<TodoListGroup> ensured = TodoListGroup::ensureDefaults(
            groupsFrom(R"([{"id":"group_a","name":"Old","sortOrder":1,"collapsed":false},)"
                       R"({"id":"group_a","name":"New","sortOrder":1,"collapsed":true,"sortMode":"updatedAt"}])"));
        // QVERIFY leaves the slot when the lookup finds nothing, so the dereferences below are not
        // reached with an empty result.
        const auto group = groupById(ensured, u"group_a");
        QVERIFY(group);
        QCOMPARE(group->name, QStringLiteral("New"));
        QCOMPARE(group->collapsed, true);
        QCOMPARE(group->sortMode, TodoGroupSortMode::updatedAt);
        // Two built-in groups plus one merged group_a make 3; a duplicate that was kept would make
        // 4.
        QCOMPARE(ensured.size(), 3);
    }

    void reads_data()
    {
        // Plain literals streamed into a row are stored as QString, which suits the text columns,
        // while the JSON has to be wrapped as QByteArray to match its column type.
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sortOrder");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<TodoGroupSortMode>("sortMode");

        // With no keys at all, each field takes its fallback; a missing key is not an error.
        QTest::newRow("empty map") << QByteArray("{}") << "group_default"
                                   << "默认分组" << 0 << false << TodoGroupSortMode::importance;
        // The id is trimmed, and the fallback name follows the trimmed id: the padded completed id
        // still gets the completed group's name.
        QTest::newRow("completed without name") << QByteArray(R"({"id":" group_completed "})") << "group_completed"
                                                << "已完成" << 0 << false << TodoGroupSortMode::importance;
        // A name of blanks counts as missing. A custom group has no built-in name of its own, so
        // it borrows the default group's while keeping its id.
        QTest::newRow("nameless custom group") << QByteArray(R"({"id":"group_7","name":"  "})") << "group_7"
                                               << "默认分组" << 0 << false << TodoGroupSortMode::importance;
        QTest::newRow("full") << QByteArray(R"({"id":"group_7","name":" 项目 ","sortOrder":3,"collapsed":true,)"
                                            R"("sortMode":"updatedAt"})")
                              << "group_7"
                              << "项目" << 3 << true << TodoGroupSortMode::updatedAt;
        // Sort modes match by exact case. An unknown text falls back to importance, whereas a
        // value that is not text is refused, as refusesWrongKinds shows.
        QTest::newRow("unknown sort mode") << QByteArray(R"({"sortMode":"UpdatedAt"})") << "group_default"
                                           << "默认分组" << 0 << false << TodoGroupSortMode::importance;
    }

    void reads()
    {
        QFETCH(QByteArray, map);
        const TodoListGroup group = TodoListGroup::fromJson(json::parse(QByteArrayView(map)));
        QTEST(group.id, "id");
        QTEST(group.name, "name");
        QTEST(group.sortOrder, "sortOrder");
        QTEST(group.collapsed, "collapsed");
        QTEST(group.sortMode, "sortMode");
    }

    // A key that is present must hold the right JSON kind. Nothing is converted, so the text "1"
    // is not taken as the number 1, nor "true" as a boolean.
    void refusesWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::newRow("numeric id") << QByteArray(R"({"id":1})");
        QTest::newRow("numeric name") << QByteArray(R"({"name":5})");
        QTest::newRow("text order") << QByteArray(R"({"sortOrder":"1"})");
        QTest::newRow("text collapsed") << QByteArray(R"({"collapsed":"true"})");
        QTest::newRow("numeric sort mode") << QByteArray(R"({"sortMode":1})");
        QTest::newRow("not a map") << QByteArray("[]");
    }

    void refusesWrongKinds()
    {
        QFETCH(QByteArray, map);
        // The parse call also sits inside the macro, but the rows are all well-formed JSON, so the
        // error checked here comes from fromJson.
        QVERIFY_THROWS_EXCEPTION(FormatError, TodoListGroup::fromJson(json::parse(QByteArrayView(map))));
    }

    void writesKeysInOrder()
    {
        // Designated initializers must follow the order in which the struct declares its fields,
        // so reordering those fields breaks this code at compile time.
        const TodoListGroup group{.id = QStringLiteral("group_1"),
                                  .name = QStringLiteral("项目"),
                                  .sortOrder = 2,
                                  .collapsed = true,
                                  .sortMode = TodoGroupSortMode::updatedAt};
        // Comparing the text rather than the parsed value pins the key order and the unescaped
        // Chinese characters as well.
        QCOMPARE(
            json::toCompactText(group.toJson()),
            QStringLiteral(R"({"id":"group_1","name":"项目","sortOrder":2,"collapsed":true,"sortMode":"updatedAt"})"));
        QVERIFY(TodoListGroup::fromJson(group.toJson()) == group);
        // Fields not named in the argument keep their value, so the id and order 2 stay. Collapsed
        // goes from true to false, so copyWith has to tell a given false from a field left out.
        const TodoListGroup renamed = group.copyWith({.name = QStringLiteral("x"), .collapsed = false});
        QCOMPARE(renamed.id, group.id);
        QCOMPARE(renamed.name, QStringLiteral("x"));
        QCOMPARE(renamed.sortOrder, 2);
        QCOMPARE(renamed.collapsed, false);
    }

    void kinds()
    {
        QVERIFY(TodoListGroup::builtInDefault().isDefault() && TodoListGroup::builtInDefault().isSystem());
        QVERIFY(TodoListGroup::builtInCompleted().isCompleted() && !TodoListGroup::builtInCompleted().isCustom());
        // An id other than the built-in ones is enough to make a group custom; the remaining
        // fields stay at their defaults.
        QVERIFY(TodoListGroup{.id = QStringLiteral("group_1")}.isCustom());
    }

    void normalizesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: refused

        // The limit counts UTF-16 units, not bytes: this character is one unit but three UTF-8
        // bytes, so 40 of them pass although they take 120 bytes.
        QTest::newRow("40 units") << QString(40, u'名') << QString(40, u'名');
        QTest::newRow("41 units") << QString(41, u'名') << "";
        // Trimming comes before the length check: 2 spaces, 40 letters and one ideographic space
        // are 43 units, and 40 remain.
        QTest::newRow("40 after trimming")
            << QStringLiteral("  ") + QString(40, u'a') + QStringLiteral("\u3000") << QString(40, u'a');
        QTest::newRow("blanks only") << " \t\u3000 "
                                     << "";
        QTest::newRow("byte-order mark only") << "\uFEFF"
                                              << "";
    }

    void normalizesNames()
    {
        QFETCH(QString, name);
        // A refusal becomes an empty string so that one text column can hold both outcomes. That
        // is unambiguous because a name with nothing left after trimming is itself refused.
        QTEST(TodoListGroup::normalizeName(name).value_or(QString()), "expected");
    }

    void generatesIds()
    {
        test::FakeClock clock;
        const QString first = TodoListGroup::generateId(clock);
        const QString second = TodoListGroup::generateId(clock);
        // The expected text reads the clock after both ids were made, so it matches only while the
        // fake clock stands still. The second id therefore has to differ even when the time does
        // not.
        QCOMPARE(first, QStringLiteral("group_%1").arg(clock.now().microsecondsSinceEpoch()));
        QVERIFY(first != second);
    }

    void queries()
    {
        const QList<TodoListGroup> groups =
            TodoListGroup::ensureDefaults(groupsFrom(R"([{"id":"group_a","name":"A","sortOrder":1}])"));
        // The extra parentheses keep the comma inside the braces from being taken as a separator
        // between macro arguments.
        QCOMPARE(layout(activeGroups(groups)), (QStringList{"group_default:0", "group_a:1"}));
        QCOMPARE(completedGroup(groups).sortOrder, 2);
        // A list without one still answers the built-in completed group.
        QCOMPARE(completedGroup({}), TodoListGroup::builtInCompleted());
        QVERIFY(!groupById(groups, u"group_b"));
        // Lookup compares ids exactly. Trimming is left to fromJson and resolveActiveGroupId, so a
        // padded id finds nothing here.
        QVERIFY(!groupById(groups, u" group_a"));
    }

    void resolvesActiveGroup_data()
    {
        QTest::addColumn<QString>("groupId");
        // The id column holds a plain QString, which cannot express a missing optional, so this
        // flag makes the test pass std::nullopt instead.
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("expected");

        QTest::newRow("absent") << QString() << true << "group_default";
        QTest::newRow("blank") << "  " << false << "group_default";
        // The completed group is in the list, but it is not an active group, so it is treated like
        // an id that no longer exists.
        QTest::newRow("completed group") << "group_completed" << false << "group_default";
        QTest::newRow("deleted group") << "group_gone" << false << "group_default";
        // The result is the trimmed id, not the text passed in.
        QTest::newRow("custom group, padded") << " group_a " << false << "group_a";
        QTest::newRow("default group") << "group_default" << false << "group_default";
    }

    void resolvesActiveGroup()
    {
        QFETCH(QString, groupId);
        QFETCH(bool, absent);
        const QList<TodoListGroup> groups =
            TodoListGroup::ensureDefaults(groupsFrom(R"([{"id":"group_a","name":"A","sortOrder":1}])"));
        QTEST(resolveActiveGroupId(groups, absent ? std::nullopt : std::optional<QString>(groupId)), "expected");
    }

    // Only a built-in group that still has its built-in name takes the English one; the stored
    // name is what every other case shows, and the group itself never changes.
    void displayNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("english");

        QTest::newRow("default group") << "group_default"
                                       << "默认分组"
                                       << "Default group";
        QTest::newRow("completed group") << "group_completed"
                                         << "已完成"
                                         << "Completed";
        // The stored name is compared after trimming, so padding does not hide the built-in name
        // from the English display.
        QTest::newRow("default group padded") << "group_default"
                                              << " 默认分组 "
                                              << "Default group";
        QTest::newRow("renamed default group") << "group_default"
                                               << "Inbox"
                                               << "Inbox";
        // The name has to be the built-in one of the same group; matching the other group's
        // built-in name does not count.
        QTest::newRow("default group under the other built-in name") << "group_default"
                                                                     << "已完成"
                                                                     << "已完成";
        QTest::newRow("custom group under a built-in name") << "group_a"
                                                            << "默认分组"
                                                            << "默认分组";
    }

    void displayNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        const TodoListGroup group{.id = id, .name = name};
        QTEST(group.displayName(false), "english");
        // With true, for Chinese, the stored name comes back unchanged, including the spaces of
        // the padded row.
        QCOMPARE(group.displayName(true), name);
        QCOMPARE(group.name, name);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after the
// class definition for its meta-object code to be built.
VELLORA_TEST_MAIN_CORE(TodoListGroupTest)
#include "todo_list_group_test.moc"
