/*
 * Checks how a reusable template is made from a to-do, read from JSON and written back, first for
 * a single template and then for the document that holds a list of them. A fake clock goes into
 * each call that may need a fresh id or a default time, which makes "now" a value the tests can
 * compare with. The single reader fills in what is missing and refuses values of the wrong kind;
 * the document reader builds on it, skips entries without a usable title and keeps the first
 * hundred.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/templates/todo_user_template.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

// Lets DateTime be used as a QTest column. The macro specialises a Qt template, so it stands
// outside every namespace and names the type in full.
Q_DECLARE_METATYPE(vellora::DateTime)

namespace {

Json parse(const char *text)
{
    return json::parse(QByteArrayView(text));
}

// The index is part of both id and title, so a test can tell from the ids which elements were kept
// and in what order. Each inner brace list of key and value pairs becomes a JSON object.
Json titledTemplates(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", "tpl_" + std::to_string(i)}, {"title", "T" + std::to_string(i)}});
    return list;
}

} // namespace

class TodoUserTemplateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Trimming comes before cutting: from two blanks and 120 letters, 100 letters remain, where
    // cutting first would leave 98. Subtask titles go from 61 to 60 characters, the blank one is
    // dropped, and a completed subtask is taken over like an open one.
    void fromTodoTrimsCutsAndDropsBlankSubtasks()
    {
        test::FakeClock clock;
        const Todo todo{
            .title = QStringLiteral("  ") + QString(120, u'a') + QStringLiteral("  "),
            .subtasks = {{.id = QStringLiteral("s1"), .title = QString(61, u'b')},
                         {.id = QStringLiteral("s2"), .title = QStringLiteral("   ")},
                         {.id = QStringLiteral("s3"), .title = QStringLiteral(" done "), .completed = true}},
        };
        const DateTime at = DateTime::utc(2026, 3, 14, 1, 2, 3);
        const TodoUserTemplate value = TodoUserTemplate::fromTodo(todo, at, clock);
        QCOMPARE(value.title, QString(100, u'a'));
        QCOMPARE(value.subtaskTitles, QStringList({QString(60, u'b'), QStringLiteral("done")}));
        // The creation time is the argument, not the time of the clock that is passed along with
        // it.
        QCOMPARE(value.createdAt, at);
        QVERIFY(value.id.startsWith(QLatin1String("tpl_")));
    }

    // Ids come from the monotonic source: a burst in one microsecond (the clock stands still)
    // still gives distinct ids.
    void freshIdsNeverRepeat()
    {
        test::FakeClock clock;
        // A set drops repeats, so its size equals the number of calls only if no two ids are the
        // same.
        QSet<QString> ids;
        for (int i = 0; i < 50; ++i)
            ids.insert(TodoUserTemplate::fromTodo(Todo{.title = QStringLiteral("x")}, clock.now(), clock).id);
        QCOMPARE(ids.size(), 50);
    }

    // Missing, null and blank values are filled in or dropped: a new id, an empty title, the
    // current time. A createdAt text that is no date also becomes the current time, though a
    // number in that place is refused.
    void readerFillsMissingValues()
    {
        test::FakeClock clock;
        const TodoUserTemplate bare = TodoUserTemplate::fromJson(parse(R"({"title":" T "})"), clock);
        QVERIFY(bare.id.startsWith(QLatin1String("tpl_")));
        QCOMPARE(bare.title, QStringLiteral("T"));
        QVERIFY(bare.subtaskTitles.isEmpty());
        QCOMPARE(bare.createdAt, clock.now());

        const TodoUserTemplate odd = TodoUserTemplate::fromJson(
            parse(R"({"id":" tpl_7 ","title":null,"subtaskTitles":["a",null," ","  b  "],"createdAt":"soon"})"), clock);
        QCOMPARE(odd.id, QStringLiteral("tpl_7"));
        // An empty title is accepted for a single template; it is the document reader that leaves
        // such entries out.
        QCOMPARE(odd.title, QString());
        QCOMPARE(odd.subtaskTitles, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(odd.createdAt, clock.now());

        const TodoUserTemplate blankId = TodoUserTemplate::fromJson(parse(R"({"id":"  ","title":"T"})"), clock);
        QVERIFY(blankId.id.startsWith(QLatin1String("tpl_")));
    }

    // Leniency ends at the kind of a value. A null among the subtask titles is dropped, but a
    // number there refuses the whole template, and so does a text in place of the list.
    void readerRefusesWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("title number") << QByteArray(R"({"title":5})");
        QTest::newRow("id number") << QByteArray(R"({"id":5,"title":"T"})");
        QTest::newRow("createdAt number") << QByteArray(R"({"title":"T","createdAt":1})");
        QTest::newRow("subtaskTitles text") << QByteArray(R"({"title":"T","subtaskTitles":"a"})");
        QTest::newRow("subtask element number") << QByteArray(R"({"title":"T","subtaskTitles":["a",1]})");
        QTest::newRow("not an object") << QByteArray(R"(["T"])");
    }

    void readerRefusesWrongKinds()
    {
        QFETCH(QByteArray, text);
        test::FakeClock clock;
        QVERIFY_THROWS_EXCEPTION(FormatError, TodoUserTemplate::fromJson(json::parse(QByteArrayView(text)), clock));
    }

    // The stored form keeps the zone of createdAt: "Z" for UTC, nothing for local.
    void roundTripKeepsZone_data()
    {
        QTest::addColumn<DateTime>("at");
        QTest::addColumn<QString>("text");
        QTest::newRow("utc") << DateTime::utc(2026, 3, 14, 1, 2, 3, 4, 5)
                             << QStringLiteral("2026-03-14T01:02:03.004005Z");
        QTest::newRow("local") << DateTime::local(2026, 3, 14, 9, 2, 3) << QStringLiteral("2026-03-14T09:02:03.000");
    }

    void roundTripKeepsZone()
    {
        QFETCH(DateTime, at);
        QFETCH(QString, text);
        test::FakeClock clock;
        const TodoUserTemplate value{.id = QStringLiteral("tpl_1"),
                                     .title = QStringLiteral("周报"),
                                     .subtaskTitles = {QStringLiteral("a")},
                                     .createdAt = at};
        const Json written = value.toJson();
        // The whole text is compared, which pins the key order and shows that "周报" is written as
        // it is, without escapes.
        QCOMPARE(json::toCompactText(written),
                 QStringLiteral(R"({"id":"tpl_1","title":"周报","subtaskTitles":["a"],"createdAt":"%1"})").arg(text));
        QCOMPARE(TodoUserTemplate::fromJson(written, clock), value);
    }

    void documentKeepsFirstHundredTitled()
    {
        test::FakeClock clock;
        Json list = titledTemplates(150);
        // Untitled and non-object elements do not count towards the hundred.
        list.insert(list.begin() + 3, Json{{"id", "blank"}, {"title", "  "}});
        list.insert(list.begin() + 5, Json("text"));
        const Json object = {{"templates", list}, {"updatedAt", "2026-03-14T01:00:00.000Z"}};
        const auto document = TodoUserTemplatesDocument::fromJson(object, clock);
        QCOMPARE(document.templates.size(), 100);
        QCOMPARE(document.templates.first().id, QStringLiteral("tpl_0"));
        QCOMPARE(document.templates.last().id, QStringLiteral("tpl_99"));
        QCOMPARE(document.updatedAt, std::optional(DateTime::utc(2026, 3, 14, 1)));
    }

    // A "templates" value that is no list reads as empty, and an unreadable updatedAt as unset.
    void documentIsLenientOutsideTemplates()
    {
        test::FakeClock clock;
        const auto document =
            TodoUserTemplatesDocument::fromJson(parse(R"({"templates":{"a":1},"updatedAt":"never"})"), clock);
        QVERIFY(document.templates.isEmpty());
        QVERIFY(!document.updatedAt);
        // A template of the wrong shape fails the document: the sync run reports it.
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 TodoUserTemplatesDocument::fromJson(parse(R"({"templates":[{"title":3}]})"), clock));
    }

    // An unset time leaves the key out instead of writing a null. A set one is converted to UTC,
    // 09:30 becoming 01:30, whereas createdAt of a template keeps its own zone.
    void documentWritesUpdatedAtOnlyWhenSet()
    {
        TodoUserTemplatesDocument document;
        QCOMPARE(json::toCompactText(document.toJson()), QStringLiteral(R"({"templates":[]})"));
        document.updatedAt = DateTime::local(2026, 3, 14, 9, 30);
        // Written in UTC (the tests run in Asia/Shanghai).
        QCOMPARE(json::toCompactText(document.toJson()),
                 QStringLiteral(R"({"templates":[],"updatedAt":"2026-03-14T01:30:00.000Z"})"));
    }
};

VELLORA_TEST_MAIN_CORE(TodoUserTemplateTest)
#include "todo_user_template_test.moc"
