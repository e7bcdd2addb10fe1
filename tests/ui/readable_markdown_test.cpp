/*
 * Tests the two Markdown parsers and the widget that shows their result. parseMarkdownBlocks()
 * cuts a text into headings, paragraphs, lists and code; parseMarkdownInline() cuts the text of
 * one block into plain, bold, code and link runs. Both are checked with tables whose expected
 * values come from the small helpers below. The tests of ReadableMarkdownText look up a piece of
 * text in its QTextDocument and read the format found there. The last test saves a picture of a
 * longer sample under two colour schemes and checks that nothing in it is cut.
 */
#include "l10n/localization_scope.h"
#include "support/build_paths.h"
#include "support/layout_check.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/readable_markdown.h"
#include "ui/theme_manager.h"

#include <QDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>

using namespace vellora;

using Blocks = QList<MarkdownBlock>;
using Runs = QList<MarkdownInlineRun>;
// Lets both lists be columns of a test table.
Q_DECLARE_METATYPE(Blocks)
Q_DECLARE_METATYPE(Runs)

namespace {

MarkdownBlock heading(int level, const char *text)
{
    return MarkdownHeadingBlock{level, QString::fromUtf8(text)};
}

MarkdownBlock paragraph(const char *text)
{
    return MarkdownParagraphBlock{QString::fromUtf8(text)};
}

MarkdownBlock bullets(std::initializer_list<const char *> items)
{
    MarkdownBulletListBlock block;
    for (const char *item : items)
        block.items.append(QString::fromUtf8(item));
    return block;
}

// Each pair is a marker and its text, with the marker written as the parser keeps it: "1." with
// its dot, but "1.2.3" without a final one.
MarkdownBlock ordered(std::initializer_list<std::pair<const char *, const char *>> items)
{
    MarkdownOrderedListBlock block;
    for (const auto &[marker, text] : items)
        block.items.append({QString::fromUtf8(marker), QString::fromUtf8(text)});
    return block;
}

// No language means a fence that names none, which is not the same as an empty name.
MarkdownBlock code(const char *text, std::optional<QString> language = std::nullopt)
{
    return MarkdownCodeBlock{QString::fromUtf8(text), std::move(language)};
}

MarkdownInlineRun run(MarkdownInlineRun::Kind kind, const char *text)
{
    return {kind, QString::fromUtf8(text)};
}

// Writes the blocks as one line, so that a failed comparison shows what differs: "- a", then
// "plain", reads as UL[a] P[plain]. It is for reading only, since two different lists can look
// alike here; blocks() therefore compares the values as well.
QString describe(const Blocks &blocks)
{
    QStringList parts;
    for (const MarkdownBlock &block : blocks) {
        std::visit(
            [&parts](const auto &b) {
                using B = std::decay_t<decltype(b)>;
                // The last branch takes whatever type is left. A new kind of block without `code`
                // and `language` would fail to compile there and needs its own branch.
                if constexpr (std::is_same_v<B, MarkdownHeadingBlock>)
                    parts << QStringLiteral("H%1[%2]").arg(b.level).arg(b.text);
                else if constexpr (std::is_same_v<B, MarkdownParagraphBlock>)
                    parts << QStringLiteral("P[%1]").arg(b.text);
                else if constexpr (std::is_same_v<B, MarkdownBulletListBlock>)
                    parts << QStringLiteral("UL[%1]").arg(b.items.join(u'|'));
                else if constexpr (std::is_same_v<B, MarkdownOrderedListBlock>) {
                    QStringList items;
                    for (const auto &item : b.items)
                        items << item.marker + u' ' + item.text;
                    parts << QStringLiteral("OL[%1]").arg(items.join(u'|'));
                } else
                    parts << QStringLiteral("CODE(%1)[%2]").arg(b.language.value_or(QStringLiteral("-")), b.code);
            },
            block);
    }
    return parts.join(u' ');
}

// The fragment that holds `text` in the built document.
QTextFragment fragmentWith(const QTextDocument *document, const QString &text)
{
    // A fragment is a stretch of text with one format, so `text` is only found when it lies within
    // a single format. The first match counts.
    for (QTextBlock block = document->begin(); block != document->end(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment();
        }
    }
    // Blocks inside frames (code) are reached through the frames.
    for (QTextFrame *frame : document->rootFrame()->childFrames()) {
        for (auto frameIt = frame->begin(); !frameIt.atEnd(); ++frameIt) {
            const QTextBlock block = frameIt.currentBlock();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(text))
                    return it.fragment();
            }
        }
    }
    // An invalid fragment, whose format is a default one; the comparison that uses it then fails.
    return {};
}

QTextBlock blockWith(const QTextDocument *document, const QString &text)
{
    // The first block that contains the text wins and case matters, so a test has to look for a
    // word that does not occur earlier in its document.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

// Mixes Chinese and English and uses each kind of block, nested numbers, a single asterisk that
// has to stay, and indented code whose spaces must survive.
const char *s_sample = R"(# 运行报告 · Run report

DOdiz 已经处理完 **3 个子任务**，下面是摘要。修改了 `src/app/root.cpp`，详见 [提交记录](https://example.com/commit/1)。
单个 *星号* 保持原样。

## 做了什么
- 把保存挪到后台线程
- 合并连续的保存请求，**最后一次**总是赢
+ 退出时等最后一次保存完成

1. 读取待办
2. 序列化快照
2.1 在工作线程里
2.1.3. 写入文件

```cpp
auto task = store.save(snapshot);
  co_await std::move(task); // 缩进保留
```

### 还没做
Nothing else is pending; the tests take 4.2 s.)";

} // namespace

class ReadableMarkdownTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Blocks>("expected");
        QTest::newRow("heading") << "# Title" << Blocks{heading(1, "Title")};
        QTest::newRow("six signs") << "###### six" << Blocks{heading(6, "six")};
        // Six signs are the deepest heading; with a seventh the line is a paragraph and keeps its
        // signs.
        QTest::newRow("seven signs are text") << "####### seven" << Blocks{paragraph("####### seven")};
        QTest::newRow("no blank after the sign") << "#Title" << Blocks{paragraph("#Title")};
        // The blank at the end is trimmed and no title is left, so the sign itself becomes the
        // text.
        QTest::newRow("a lone sign") << "# " << Blocks{paragraph("#")};
        // The full-width space of Chinese typing separates the sign from the title just as a
        // normal blank does.
        QTest::newRow("ideographic space") << "#　全角" << Blocks{heading(1, "全角")};
        QTest::newRow("indentation never matters") << "   ## indented  " << Blocks{heading(2, "indented")};
        // Changing the sign does not start a new list.
        QTest::newRow("three bullet signs") << "- a\n* b\n+  c" << Blocks{bullets({"a", "b", "c"})};
        QTest::newRow("text right after a list")
            << "- a\n- b\nplain" << Blocks{bullets({"a", "b"}), paragraph("plain")};
        QTest::newRow("bold is not a bullet") << "**bold** start" << Blocks{paragraph("**bold** start")};
        QTest::newRow("numbered") << "1. one\n2. two" << Blocks{ordered({{"1.", "one"}, {"2.", "two"}})};
        QTest::newRow("dotted without final dot") << "1.2 sub" << Blocks{ordered({{"1.2", "sub"}})};
        // The final dot is dropped after several parts, while "1." and "10." above and below keep
        // theirs.
        QTest::newRow("three parts with final dot") << "1.2.3. deep" << Blocks{ordered({{"1.2.3", "deep"}})};
        QTest::newRow("two digits") << "10. ten" << Blocks{ordered({{"10.", "ten"}})};
        // Without a dot the number is part of a sentence, not a marker.
        QTest::newRow("a number without dot is text") << "2024 was a year" << Blocks{paragraph("2024 was a year")};
        // A change between bullets and numbers ends the list, even without a blank line, so the
        // second bullet starts a third list.
        QTest::newRow("lists flush each other")
            << "- a\n1. one\n- b" << Blocks{bullets({"a"}), ordered({{"1.", "one"}}), bullets({"b"})};
        QTest::newRow("lines join with a break") << "line one\n  line two" << Blocks{paragraph("line one\nline two")};
        QTest::newRow("a blank line splits") << "one\n\ntwo" << Blocks{paragraph("one"), paragraph("two")};
        // The blanks at both ends of the code line are kept, unlike those of a paragraph or
        // heading.
        QTest::newRow("fence with language")
            << "```sql\n  select 1;  \n```" << Blocks{code("  select 1;  ", QStringLiteral("sql"))};
        // An open fence takes all that follows up to the end, including lines that look like a
        // heading or a bullet.
        QTest::newRow("fence never closed") << "```\nnever closed\n# not a heading\n- nor a bullet"
                                            << Blocks{code("never closed\n# not a heading\n- nor a bullet")};
        // The first line is no fence because of the blank, so it is text. The last line then opens
        // a fence instead of closing one, which gives an empty code block at the end.
        QTest::newRow("blank before the language")
            << "``` sql\ncode\n```" << Blocks{paragraph("``` sql\ncode"), code("")};
        // "+" is not accepted in a language name, so the whole line is text.
        QTest::newRow("other characters after the fence") << "```c++" << Blocks{paragraph("```c++")};
        // The closing fence may have blanks on both sides, and text after it starts a new
        // paragraph.
        QTest::newRow("indented closing fence") << "```\nx\n   ```   \ny" << Blocks{code("x"), paragraph("y")};
        // Code ends the list before it, so the items around it are two lists.
        QTest::newRow("fence between list items")
            << "- a\n```\nx\n```\n- b" << Blocks{bullets({"a"}), code("x"), bullets({"b"})};
        QTest::newRow("empty") << "" << Blocks{};
        QTest::newRow("only white space") << "   \n\t\n" << Blocks{};
    }

    void blocks()
    {
        QFETCH(QString, source);
        QFETCH(Blocks, expected);
        const Blocks parsed = parseMarkdownBlocks(source);
        // Compared as text first for a readable message, then by value: the text shows a missing
        // language as "-" and could hide a difference.
        QCOMPARE(describe(parsed), describe(expected));
        QVERIFY(parsed == expected);
    }

    void lineEndingsDoNotMatter()
    {
        const QString lf = QStringLiteral("# T\n\n- a\n- b\ntext\n```\ncode\n```\n");
        QString crlf = lf;
        // Turns each line feed into carriage return and line feed; the other copy has a lone
        // carriage return instead.
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        QString cr = lf;
        cr.replace(u'\n', u'\r');
        QVERIFY(parseMarkdownBlocks(crlf) == parseMarkdownBlocks(lf));
        QVERIFY(parseMarkdownBlocks(cr) == parseMarkdownBlocks(lf));
        // Heading, list, paragraph and code. Without this count the comparisons above would also
        // pass if all three came out empty.
        QCOMPARE(parseMarkdownBlocks(lf).size(), 4);
    }

    void inlineRuns_data()
    {
        using K = MarkdownInlineRun::Kind;
        QTest::addColumn<QString>("text");
        QTest::addColumn<Runs>("expected");
        QTest::newRow("plain") << "plain" << Runs{run(K::plain, "plain")};
        QTest::newRow("bold") << "a **b** c" << Runs{run(K::plain, "a "), run(K::bold, "b"), run(K::plain, " c")};
        QTest::newRow("underscores") << "__u__" << Runs{run(K::bold, "u")};
        QTest::newRow("code") << "`x = 1`" << Runs{run(K::code, "x = 1")};
        // Only the label is kept in the run; the target is dropped.
        QTest::newRow("link keeps the label")
            << "see [docs](https://x.y/z)" << Runs{run(K::plain, "see "), run(K::link, "docs")};
        QTest::newRow("all four") << "**a** `b` [c](d) __e__"
                                  << Runs{run(K::bold, "a"), run(K::plain, " "), run(K::code, "b"), run(K::plain, " "),
                                          run(K::link, "c"), run(K::plain, " "), run(K::bold, "e")};
        // Each pair closes at the next pair of asterisks, so the text between the two bold words
        // stays plain.
        QTest::newRow("shortest match") << "**a** and **b**"
                                        << Runs{run(K::bold, "a"), run(K::plain, " and "), run(K::bold, "b")};
        QTest::newRow("single asterisks stay") << "*single*" << Runs{run(K::plain, "*single*")};
        QTest::newRow("strike-through stays") << "~~gone~~" << Runs{run(K::plain, "~~gone~~")};
        QTest::newRow("bold does not span lines") << "**a\nb**" << Runs{run(K::plain, "**a\nb**")};
        QTest::newRow("nothing between pairs") << "****" << Runs{run(K::plain, "****")};
        // The mark that starts first wins, and what lies inside it is not parsed again. In the
        // next row bold starts first and the backticks stay.
        QTest::newRow("code first at its position") << "`**x**`" << Runs{run(K::code, "**x**")};
        QTest::newRow("inside bold stays as typed") << "**`c` d**" << Runs{run(K::bold, "`c` d")};
        QTest::newRow("empty code") << "a``b" << Runs{run(K::plain, "a``b")};
        // The first has a letter between its two parts and the second an empty label, so both stay
        // as typed.
        QTest::newRow("link needs both parts") << "[a]b(c) [](x)" << Runs{run(K::plain, "[a]b(c) [](x)")};
    }

    void inlineRuns()
    {
        QFETCH(QString, text);
        QFETCH(Runs, expected);
        const Runs runs = parseMarkdownInline(text);
        // The sizes must match before the loop, which uses one index for both lists.
        QCOMPARE(runs.size(), expected.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs[i].text, expected[i].text);
            QCOMPARE(int(runs[i].kind), int(expected[i].kind));
        }
    }

    void runsAreStyledAndLinksShowOnlyTheirLabel()
    {
        // The view is not handed a palette, so the theme has to exist before it and stay alive as
        // long.
        ThemeManager theme(AppPalette::forId(AppColorSchemeId::douban));
        ReadableMarkdownText view(QStringLiteral("**Bold** then `code` and [Label](https://target) *keep*"));
        const QTextDocument *document = view.document();
        const AppPalette palette = AppPalette::forId(AppColorSchemeId::douban);
        // The marks and the link's target are gone from the text, while the single asterisks are
        // still there.
        QCOMPARE(document->toPlainText(), QStringLiteral("Bold then code and Label *keep*"));

        const QTextCharFormat bold = fragmentWith(document, QStringLiteral("Bold")).charFormat();
        QCOMPARE(bold.fontWeight(), 600);
        const QTextCharFormat code = fragmentWith(document, QStringLiteral("code")).charFormat();
        QCOMPARE(code.font().families().first(), QStringLiteral("monospace"));
        QCOMPARE(code.background().color().rgba(), palette.cardSurface);
        QCOMPARE(code.foreground().color().rgba(), palette.strongInk);
        // 0.5 px smaller than the running text.
        const QTextCharFormat plain = fragmentWith(document, QStringLiteral(" then ")).charFormat();
        // Font sizes are kept in points: 0.5 px × 0.75 points per pixel = 0.375.
        QCOMPARE(code.font().pointSizeF(), plain.font().pointSizeF() - 0.375);
        const QTextCharFormat link = fragmentWith(document, QStringLiteral("Label")).charFormat();
        QVERIFY(link.fontUnderline());
        QCOMPARE(link.foreground().color().rgba(), palette.accent);
        // The link has the look of one, but there is no target behind it to open.
        QVERIFY(!link.isAnchor());
    }

    void textIsNeverReadAsMarkup()
    {
        const QString hostile = QStringLiteral("<b>not bold</b> &amp; <img src=x> <a href='y'>z</a>");
        ReadableMarkdownText view(hostile);
        QCOMPARE(view.document()->toPlainText(), hostile);
        // If the tag had been read, the document would hold an image and write it out again as a
        // tag. Typed text comes out with its "<" escaped.
        QVERIFY(!view.document()->toHtml().contains(QStringLiteral("<img")));
    }

    // Said in the language of the screen, also when the text was set before it was put there.
    void emptyTextShowsNoContent()
    {
        // Text made of blanks, tabs and line breaks counts as no text; without a scope the message
        // is in Chinese.
        for (const QString &text : {QString(), QStringLiteral("  \n \t ")}) {
            ReadableMarkdownText view(text);
            QCOMPARE(view.document()->toPlainText(), QStringLiteral("（无内容）"));
        }
        LocalizationScope english(AppLocalizations::english());
        test::NavigatorWindow window;
        window.navigator->setLocalizationScope(&english);
        // Made without a parent on purpose: the scope is set on the navigator, so the view can
        // take up English only once it is put under the first page below.
        auto *view = new ReadableMarkdownText(QString());
        view->setParent(window.firstPage);
        view->show();
        QCOMPARE(view->document()->toPlainText(), QStringLiteral("(No content)"));
        // Setting a blank text again must use the language found by then.
        view->setText(QStringLiteral(" "));
        QCOMPARE(view->document()->toPlainText(), QStringLiteral("(No content)"));
    }

    void blocksAreSizedAndSpacedAsTheyShouldBe()
    {
        ReadableMarkdownText view(
            QStringLiteral("# H\npara\n\n- item\n\n1. one\n10. ten\n1.2.3. deep\n\nafter\n```sql\nx\n```"));
        const QTextDocument *document = view.document();

        const QTextCharFormat heading = fragmentWith(document, QStringLiteral("H")).charFormat();
        // 20 px at 0.75 points per pixel, so 15 points.
        QCOMPARE(heading.font().pointSizeF(), 20 * 0.75);
        QCOMPARE(heading.fontWeight(), 600);
        QCOMPARE(heading.foreground().color().rgba(), currentAppPalette().headingInk);
        // 10 after a heading, 8 between other blocks plus the 4 under a list row, 12 next to code.
        QCOMPARE(blockWith(document, QStringLiteral("para")).blockFormat().topMargin(), 10.0);
        QCOMPARE(blockWith(document, QStringLiteral("one")).blockFormat().topMargin(), 12.0);
        QCOMPARE(blockWith(document, QStringLiteral("after")).blockFormat().topMargin(), 12.0);
        const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
        // The code block is the only thing that makes a frame; the other blocks lie directly in
        // the document.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first()->frameFormat().topMargin(), 12.0);
        QCOMPARE(frames.first()->frameFormat().padding(), 12.0);

        // Marker boxes: 28 for up to two characters, 7 per character plus 18 beyond; a marker
        // with two dots is indented by 12.
        const auto box = [document](const char *text) {
            const QTextBlockFormat format = blockWith(document, QString::fromUtf8(text)).blockFormat();
            // The left margin moves the whole item to the right and the negative indent pulls its
            // first line back to make room for the marker. With the sign turned round, equal
            // numbers mean that the marker starts at the very edge.
            return std::pair{format.leftMargin(), -format.textIndent()};
        };
        QCOMPARE(box("one"), (std::pair{28.0, 28.0}));
        // "10." has three characters: 3 × 7 + 18 = 39. "1." above has two and gets the fixed 28.
        QCOMPARE(box("ten"), (std::pair{39.0, 39.0}));
        // "1.2.3" has five characters: 5 × 7 + 18 = 53. Its two dots add 12 to the margin but not
        // to the indent, so the marker itself starts at 12.
        QCOMPARE(box("deep"), (std::pair{12.0 + 53.0, 53.0}));
        QCOMPARE(blockWith(document, QStringLiteral("item")).blockFormat().bottomMargin(), 4.0);
        // The language of a fence is shown as text of its own, in a quieter colour than the code.
        QCOMPARE(fragmentWith(document, QStringLiteral("sql")).charFormat().foreground().color().rgba(),
                 currentAppPalette().mutedInk);
    }

    void itIsSelectableAndReadOnly()
    {
        ReadableMarkdownText view(QStringLiteral("text"));
        auto *editor = view.findChild<QTextEdit *>();
        QVERIFY(editor->isReadOnly());
        QVERIFY(editor->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Links cannot be clicked, in line with runs that carry no target.
        QVERIFY(!(editor->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    }

    void sampleScreenshots_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::newRow("night") << AppColorSchemeId::night;
        QTest::newRow("douban") << AppColorSchemeId::douban;
    }

    void sampleScreenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        QWidget window;
        window.setAttribute(Qt::WA_StyledBackground);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 16, 20, 16);
        auto *view = new ReadableMarkdownText(QString::fromUtf8(s_sample), &window);
        column->addWidget(view);
        // Takes up the spare height, so the view gets the height it asks for and is not stretched
        // to fill the window.
        column->addStretch(1);
        window.resize(560, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const QString folder = test::buildPath(u"/screenshots/ui");
        // mkpath() also succeeds when the folder is already there, so the test can be run again.
        QVERIFY(QDir().mkpath(folder));
        // The name of the scheme is part of the file name, so the two rows do not overwrite each
        // other's picture.
        QVERIFY(image.save(folder + QStringLiteral("/readable-markdown-%1.png").arg(appColorSchemeIdName(scheme))));
        // Comes after the picture is saved, so there is something to look at when this check
        // fails.
        VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("readable-markdown-") + appColorSchemeIdName(scheme));
        // Everything fits: the view is as high as its text.
        QVERIFY(view->height() >= view->document()->size().height());
        // The application's font is shared by the whole process, so the default is put back before
        // the next row.
        QApplication::setFont(QFont());
    }
};

VELLORA_TEST_MAIN(ReadableMarkdownTest)
#include "readable_markdown_test.moc"
