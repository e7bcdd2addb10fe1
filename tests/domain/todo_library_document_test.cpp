/*
 * Checks the reading of a library of professions, each with suggested to-do items, and what is
 * done with it afterwards. Missing parts get defaults, while parts of the wrong kind raise
 * FormatError for the whole document. An item's note doubles as its tag list, split on demand, and
 * its subtask titles can be turned into real subtasks with fresh ids. The remaining tests move a
 * chosen profession to the front without disturbing the others.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/library/todo_library_document.h"
#include "support/fake_clock.h"
#include "support/test_main.h"
#include "support/texts_of.h"

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// The name is the id in upper case, so entries have a predictable name that differs from the id.
QList<TodoLibraryProfession> professions(const QStringList &ids)
{
    QList<TodoLibraryProfession> list;
    for (const QString &id : ids)
        list.append(TodoLibraryProfession{.id = id, .name = id.toUpper()});
    return list;
}

} // namespace

class TodoLibraryDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDocument()
    {
        // Four subtask titles go in and two come out: null and the blank one are dropped, and the
        // 70 letters are cut to 60.
        const Json item = {{"title", "  Code review  "},
                           {"note", "工作、代码"},
                           {"subtaskTitles", {"short", nullptr, "   ", std::string(70, 'x')}}};
        // Json::object() is spelled out because empty braces would give a null, and a null
        // profession is refused.
        const Json object = {{"professions",
                              {{{"id", " dev "}, {"name", " 开发 "}, {"items", {item, Json::object()}}},
                               {{"id", "pm"}, {"iconId", "   "}, {"items", nullptr}},
                               Json::object()}}};
        const TodoLibraryDocument document = TodoLibraryDocument::fromJson(object);
        QCOMPARE(document.professions.size(), 3);

        const TodoLibraryProfession &dev = document.professions[0];
        QCOMPARE(dev.id, QStringLiteral("dev"));
        QCOMPARE(dev.name, QStringLiteral("开发"));
        // "dev" has no icon key at all, which is the case that gets the default icon.
        QCOMPARE(dev.iconId, QStringLiteral("list_alt"));
        QCOMPARE(dev.items.size(), 2);
        QCOMPARE(dev.items[0].title, QStringLiteral("Code review"));
        // tags() works on the note, so the text "工作、代码" is both the note and two tags.
        QCOMPARE(dev.items[0].tags(), QStringList({QStringLiteral("工作"), QStringLiteral("代码")}));
        QCOMPARE(dev.items[0].subtaskTitles, QStringList({QStringLiteral("short"), QString(60, u'x')}));
        QCOMPARE(dev.items[1], TodoLibraryItem{});

        // A present but blank icon id stays empty.
        QCOMPARE(document.professions[1].iconId, QString());
        QVERIFY(document.professions[1].items.isEmpty());
        // An empty object equals a default profession, so no key is required, unlike the name of a
        // to-do list.
        QCOMPARE(document.professions[2], TodoLibraryProfession{});

        // A missing list and a null one both read as empty, and neither is an error.
        QVERIFY(TodoLibraryDocument::fromJson(json::parse(QByteArrayView("{}"))).professions.isEmpty());
        QVERIFY(TodoLibraryDocument::fromJson(json::parse(QByteArrayView(R"({"professions":null})")))
                    .professions.isEmpty());
    }

    // The cut to 60 applies to subtask titles only; an item title of 150 letters comes through
    // whole.
    void titlesAreNotCut()
    {
        const Json item = {{"title", std::string(150, 't')}};
        QCOMPARE(TodoLibraryItem::fromJson(item).title.size(), 150);
    }

    // Null is accepted in place of a list, but not as an entry of the professions. An error deep
    // inside, such as a number among subtask titles, still fails the entire document, so no
    // half-read library is returned.
    void refusesWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("professions text") << QByteArray(R"({"professions":"dev"})");
        QTest::newRow("null profession") << QByteArray(R"({"professions":[null]})");
        QTest::newRow("profession text") << QByteArray(R"({"professions":["dev"]})");
        QTest::newRow("name number") << QByteArray(R"({"professions":[{"name":3}]})");
        QTest::newRow("id list") << QByteArray(R"({"professions":[{"id":["a"]}]})");
        QTest::newRow("iconId flag") << QByteArray(R"({"professions":[{"iconId":true}]})");
        QTest::newRow("items text") << QByteArray(R"({"professions":[{"items":"x"}]})");
        QTest::newRow("item number") << QByteArray(R"({"professions":[{"items":[1]}]})");
        QTest::newRow("item title number") << QByteArray(R"({"professions":[{"items":[{"title":1}]}]})");
        QTest::newRow("item note object") << QByteArray(R"({"professions":[{"items":[{"note":{}}]}]})");
        QTest::newRow("subtaskTitles text") << QByteArray(R"({"professions":[{"items":[{"subtaskTitles":"a"}]}]})");
        QTest::newRow("subtask number") << QByteArray(R"({"professions":[{"items":[{"subtaskTitles":[2]}]}]})");
        QTest::newRow("document list") << QByteArray(R"([])");
    }

    void refusesWrongKinds()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, TodoLibraryDocument::fromJson(json::parse(QByteArrayView(text))));
    }

    void splitsTags_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("blank") << QStringLiteral("  \t ") << QStringList();
        QTest::newRow("one") << QStringLiteral(" 工作 ") << QStringList{QStringLiteral("工作")};
        // The parts are trimmed before they are compared, so the second "工作" is recognised as a
        // repeat. The first one keeps its place.
        QTest::newRow("mixed separators, repeat")
            << QStringLiteral("工作、学习,工作 / 生活") << QStringList{u"工作"_s, u"学习"_s, u"生活"_s};
        // Each separator occurs once, in its full-width or its ASCII form, so one that stopped
        // working would leave two letters joined in one tag.
        QTest::newRow("every separator") << QStringLiteral("a、b，c,d;e；f/g｜h|i")
                                         << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s,
                                                        u"f"_s, u"g"_s, u"h"_s, u"i"_s};
        QTest::newRow("empty parts") << QStringLiteral(",,a,, ,") << QStringList{u"a"_s};
        QTest::newRow("case-sensitive") << QStringLiteral("Work,work") << QStringList{u"Work"_s, u"work"_s};
        // Cut to 20 first, so two long tags that share their first 20 units become one.
        QTest::newRow("cut then deduplicated")
            << (QString(20, u'x') + u"AB,"_s + QString(20, u'x') + u"CD"_s) << QStringList{QString(20, u'x')};
        // A blank inside a tag belongs to it; blanks are only removed at the ends.
        QTest::newRow("no separator in blanks") << QStringLiteral("a b") << QStringList{u"a b"_s};
    }

    void splitsTags()
    {
        QFETCH(QString, note);
        QFETCH(QStringList, tags);
        QCOMPARE(parseTodoLibraryTags(note), tags);
    }

    // The chosen profession moves to the front and the others close up in their old order: a, b,
    // c, d with "c" becomes c, a, b, d. Unknown and blank ids change nothing.
    void pinsProfessionFirst_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("third") << QStringLiteral("c") << QStringList{u"c"_s, u"a"_s, u"b"_s, u"d"_s};
        QTest::newRow("last, trimmed") << QStringLiteral(" d ") << QStringList{u"d"_s, u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("first") << QStringLiteral("a") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("unknown") << QStringLiteral("z") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("blank") << QStringLiteral("  ") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    }

    void pinsProfessionFirst()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, order);
        const auto list = professions({u"a"_s, u"b"_s, u"c"_s, u"d"_s});
        QCOMPARE(test::textsOf(pinTodoLibraryProfessionFirst(list, id), &TodoLibraryProfession::id), order);
        // No id at all leaves the order alone too; this runs for each row, though it does not
        // depend on it.
        QCOMPARE(test::textsOf(pinTodoLibraryProfessionFirst(list, std::nullopt), &TodoLibraryProfession::id),
                 test::textsOf(list, &TodoLibraryProfession::id));
    }

    void pinsFirstOfRepeatedIds()
    {
        auto list = professions({u"a"_s, u"b"_s, u"b"_s});
        // Gives the earlier "b" a name of its own, since the ids alone could not show which of the
        // two was moved. Only that one moves; the other stays behind "a".
        list[1].name = QStringLiteral("first b");
        const auto pinned = pinTodoLibraryProfessionFirst(list, QStringLiteral("b"));
        QCOMPARE(test::textsOf(pinned, &TodoLibraryProfession::id), QStringList({u"b"_s, u"a"_s, u"b"_s}));
        QCOMPARE(pinned[0].name, QStringLiteral("first b"));
    }

    void subtasksShareOneStamp()
    {
        test::FakeClock clock;
        const TodoLibraryItem item{.title = QStringLiteral("t"),
                                   .subtaskTitles = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
        const QList<TodoSubtask> subtasks = item.toSubtasks(clock);
        QCOMPARE(subtasks.size(), 3);
        // An id has the form sub, stamp, index, joined by underscores, and section counts from 0,
        // so 1 picks the stamp. If the id had no underscore the result would be empty, which the
        // next check catches.
        const QString stamp = subtasks[0].id.section(u'_', 1, 1);
        QVERIFY(!stamp.isEmpty());
        // The shared stamp alone would not keep the ids apart; the index does, and it also follows
        // the order of the titles.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(subtasks[i].id, QStringLiteral("sub_%1_%2").arg(stamp).arg(i));
            QCOMPARE(subtasks[i].title, item.subtaskTitles[i]);
            QVERIFY(!subtasks[i].completed);
        }
        // A second call, with the clock standing still, gets another stamp.
        QVERIFY(item.toSubtasks(clock)[0].id != subtasks[0].id);
    }
};

VELLORA_TEST_MAIN_CORE(TodoLibraryDocumentTest)
#include "todo_library_document_test.moc"
