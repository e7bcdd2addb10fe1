/*
 * Checks the plain-text form in which a to-do is copied and pasted. Formatting writes title,
 * subtasks, note and list text as paragraphs with an empty line between them, leaving out blank
 * parts. Parsing splits at those empty lines and has to decide what each paragraph is, for which
 * it uses leading dashes and the list names already known. The round-trip test joins the two
 * directions, and the last test covers emptiness and hashing of the parsed result.
 */
#include "domain/todo/todo_clipboard_text.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;
using namespace Qt::StringLiterals;

// Lets the parsed struct be a column of test data, so a row can hold the whole expected result.
Q_DECLARE_METATYPE(vellora::ParsedTodoClipboardText)

namespace {

ParsedTodoClipboardText parsed(QString title, QStringList subtasks = {}, std::optional<QString> note = std::nullopt,
                               std::optional<QString> listText = std::nullopt)
{
    return {std::move(title), std::move(subtasks), std::move(note), std::move(listText)};
}

} // namespace

namespace QTest {
// QCOMPARE finds this specialisation only in namespace QTest. Its caller frees the text with
// delete[], hence the qstrdup; the UTF-8 bytes are a temporary that is gone after the return.
template<>
char *toString(const ParsedTodoClipboardText &value)
{
    return qstrdup(QStringLiteral("{title=%1 subtasks=[%2] note=%3 list=%4}")
                       .arg(value.title, value.subtaskTitles.join(u'|'), value.note.value_or(u"<none>"_s),
                            value.listText.value_or(u"<none>"_s))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TodoClipboardTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("subtasks");
        QTest::addColumn<QString>("note"); // empty: none
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QString>("text");
        // Parts are trimmed and the blank subtask vanishes, leaving one dash line and no empty
        // one.
        QTest::newRow("title, one blank subtask, list text")
            << u"  Ship it "_s << QStringList{u"  "_s, u" Test  "_s} << QString() << u" Work notes "_s
            << u"Ship it\n\n- Test\n\nWork notes"_s;
        QTest::newRow("everything") << u"T"_s << QStringList{u"a"_s, u"b"_s} << u"n"_s << u"l"_s
                                    << u"T\n\n- a\n- b\n\nn\n\nl"_s;
        QTest::newRow("all empty") << u" "_s << QStringList{u" "_s} << u"  "_s << QString() << QString();
        QTest::newRow("subtasks only") << QString() << QStringList{u"a"_s} << QString() << QString() << u"- a"_s;
    }

    void formats()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, subtasks);
        QFETCH(QString, note);
        QFETCH(QString, listText);
        QFETCH(QString, text);
        // Only truly empty text becomes "none". The note of two blanks in the "all empty" row is
        // passed on as a value, so the formatter itself has to drop it.
        const auto orNone = [](const QString &value) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        };
        QCOMPARE(formatTodoClipboardText(title, subtasks, orNone(note), orNone(listText)), text);
    }

    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<ParsedTodoClipboardText>("expected");
        // The padded name has to match "Work notes" after trimming, and the blank entry must not
        // match anything.
        const QStringList known{u"  Work notes "_s, u"   "_s};

        QTest::newRow("list text known") << u"Ship it\n\n- Test\n\nWork notes"_s << known
                                         << parsed(u"Ship it"_s, {u"Test"_s}, std::nullopt, u"Work notes"_s);
        // Same text as above, but with no known list the single plain paragraph is taken as the
        // note.
        QTest::newRow("list text unknown") << u"Ship it\n\n- Test\n\nWork notes"_s << QStringList()
                                           << parsed(u"Ship it"_s, {u"Test"_s}, u"Work notes"_s);
        QTest::newRow("subtasks only") << u"- a\n-b\n\n"_s << known << parsed(QString(), {u"a"_s, u"b"_s});
        // With three plain paragraphs the last two are used: "second" is the note and "third" the
        // list text.
        QTest::newRow("three plain paragraphs after title")
            << u"T\n\nfirst\n\nsecond\n\nthird"_s << known << parsed(u"T"_s, {}, u"second"_s, u"third"_s);
        // A paragraph holds subtasks only if each line that is not blank starts with a dash. Here
        // "b" does not, so the whole paragraph is the note, dash included.
        QTest::newRow("line without dash is plain") << u"T\n\n- a\nb"_s << known << parsed(u"T"_s, {}, u"- a\nb"_s);
        QTest::newRow("blanks after dash, none, dash alone")
            << u"T\n\n-    a\n-b\n-\n   \n-  "_s << known << parsed(u"T"_s, {u"a"_s, u"b"_s});
        // A line of blanks does not separate paragraphs; that takes two line feeds in a row. All
        // of it is therefore the title.
        QTest::newRow("blank line is no break") << u"T\n  \nmore"_s << known << parsed(u"T\n  \nmore"_s);
        QTest::newRow("many line feeds") << u"T\n\n\n\n\nnote"_s << known << parsed(u"T"_s, {}, u"note"_s);
        QTest::newRow("blank") << u" \n\n \t\n"_s << known << parsed(QString());
        // Dash lines are subtasks only directly after the title; behind a note they are plain
        // text.
        QTest::newRow("title and note, dashes later")
            << u"T\n\nnote\n\n- x"_s << known << parsed(u"T"_s, {}, u"note"_s, u"- x"_s);
        // Windows line endings split like bare line feeds.
        QTest::newRow("crlf") << u"Ship it\r\n\r\n- Test\r\n- More\r\n\r\nWork notes\r\n"_s << known
                              << parsed(u"Ship it"_s, {u"Test"_s, u"More"_s}, std::nullopt, u"Work notes"_s);
        QTest::newRow("crlf note and list") << u"T\r\n\r\nnote\r\nsecond line\r\n\r\nlist"_s << QStringList()
                                            << parsed(u"T"_s, {}, u"note\nsecond line"_s, u"list"_s);
    }

    void parses()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, known);
        QFETCH(ParsedTodoClipboardText, expected);
        QCOMPARE(parseTodoClipboardText(text, known), expected);
    }

    void roundTrips()
    {
        // The last subtask starts with a dash itself and is written as "- - …"; parsing removes
        // just the first dash, so it survives. The line feed inside the note is single and does
        // not split it.
        const QString text = formatTodoClipboardText(u" 写周报 "_s, {u"收集数字"_s, u" "_s, u"- 发给组长"_s},
                                                     u"周五前\n带上图表"_s, u"工作清单"_s);
        QCOMPARE(parseTodoClipboardText(text, {u"工作清单"_s}),
                 parsed(u"写周报"_s, {u"收集数字"_s, u"- 发给组长"_s}, u"周五前\n带上图表"_s, u"工作清单"_s));
    }

    void emptinessAndHash()
    {
        QVERIFY(ParsedTodoClipboardText{}.isEmpty());
        QVERIFY(parseTodoClipboardText(u" \n\n "_s).isEmpty());
        QVERIFY(parsed(u"  "_s, {}, u" "_s).isEmpty());
        QVERIFY(!parseTodoClipboardText(u"- a"_s).isEmpty());

        const auto a = parsed(u"T"_s, {u"a"_s, u"b"_s}, u"n"_s);
        const auto b = parsed(u"T"_s, {u"a"_s, u"b"_s}, u"n"_s);
        QCOMPARE(qHash(a), qHash(b));
        // a and b are equal and collapse into one entry. Swapped subtasks, or the same "n" as list
        // text instead of note, make different values, so three of four remain.
        const QSet<ParsedTodoClipboardText> set{a, b, parsed(u"T"_s, {u"b"_s, u"a"_s}, u"n"_s),
                                                parsed(u"T"_s, {u"a"_s, u"b"_s}, std::nullopt, u"n"_s)};
        QCOMPARE(set.size(), 3);
    }
};

VELLORA_TEST_MAIN_CORE(TodoClipboardTextTest)
#include "todo_clipboard_text_test.moc"
