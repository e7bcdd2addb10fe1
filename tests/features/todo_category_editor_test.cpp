/*
 * Exercises the dialog that creates, edits and deletes a to-do list, over settings, to-dos and
 * unlock state held by a fixture. Apart from the test that asks the delete question directly, each
 * one opens the dialog through a helper that returns a running task, works its fields, tiles,
 * passcode prompt or delete questions, and waits for the task to end. The bool result is true
 * after a save or a deletion and false when the dialog was left without effect. What was kept is
 * checked in the settings, not in the dialog.
 */
#include "core/list_icons.h"
#include "features/lists/category_choice_tiles.h"
#include "features/lists/todo_category_editor_dialog.h"
#include "features/lists_fixture.h"
#include "support/test_main.h"
#include "ui/text_fields.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <algorithm>

using namespace vellora;
using test::ListsFixture;

namespace {

using Opened = test::Started<bool>;

// Starts the editor, for a new list when none is given, and hands back the running task. The
// dialog must be on top as soon as start() returns, so nothing is polled. A failure aborts with
// qFatal because QVERIFY and QCOMPARE return without a value and can't be used in a function that
// returns one.
Opened openEditor(ListsFixture &f, std::optional<TodoCategory> list = std::nullopt)
{
    Opened opened = test::start(
        showTodoCategoryEditorDialog(f.window.firstPage, f.settings->catalogue(), f.todos, f.unlocks, std::move(list)));
    if (f.topName() != QLatin1String("category-editor-dialog"))
        qFatal("the editor did not open");
    return opened;
}

// The colour swatches on screen, in the order they are laid out.
QStringList shownColors(const ListsFixture &f)
{
    QList<CategoryColorChoice *> tiles = f.top()->findChildren<CategoryColorChoice *>();
    // Tiles of the collapsed part still exist as hidden children, so they are filtered out before
    // anything is ordered or counted.
    tiles.removeIf([](CategoryColorChoice *tile) { return !tile->isVisible(); });
    // The order of findChildren isn't the one the user sees. Comparing y before x gives rows from
    // top to bottom and each row from left to right: a tile at x 80, y 0 sorts before one at x 0,
    // y 40. Positions are relative to the parent, so this relies on the tiles sharing one.
    std::sort(tiles.begin(), tiles.end(),
              [](QWidget *a, QWidget *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    QStringList names;
    for (CategoryColorChoice *tile : tiles)
        names.append(tile->color().storageName());
    return names;
}

qsizetype shownIcons(const ListsFixture &f)
{
    const QList<CategoryIconChoice *> tiles = f.top()->findChildren<CategoryIconChoice *>();
    return std::count_if(tiles.cbegin(), tiles.cend(), [](QWidget *tile) { return tile->isVisible(); });
}

// Replaces the whole name: insert() deletes the selection and puts the new text in its place,
// under the field's length limit. An empty name therefore just clears the field, which the
// screenshots use.
void setName(const ListsFixture &f, const QString &name)
{
    auto *field = f.find<QLineEdit>(QStringLiteral("category-name-field"));
    field->selectAll();
    field->insert(name);
}

// An empty result means that no error is on screen; text left in a hidden label isn't reported.
QString errorLine(const ListsFixture &f)
{
    auto *error = f.find<QLabel>(QStringLiteral("category-editor-error"));
    return error->isVisible() ? error->text() : QString();
}

Todo todoIn(const QString &id, const QString &listId)
{
    return Todo{.id = id,
                .title = id,
                .categoryId = listId,
                .createdAt = DateTime::local(2026, 3, 1),
                .updatedAt = DateTime::local(2026, 3, 1)};
}

} // namespace

class TodoCategoryEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names an icon, a colour and which of the two tile rows must open expanded. The 13th
    // and 14th icons sit on either side of the limit of the collapsed icon row.
    void aRareIconOrColourOpensItsRowExpanded_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("iconsExpanded");
        QTest::addColumn<bool>("colorsExpanded");
        QTest::newRow("common icon and colour") << "work"
                                                << "sky" << false << false;
        QTest::newRow("13th icon") << "lightbulb"
                                   << "none" << false << false;
        QTest::newRow("14th icon") << "eco"
                                   << "none" << true << false;
        QTest::newRow("peach") << "list_alt"
                               << "peach" << false << true;
        QTest::newRow("both") << "celebration"
                              << "clay" << true << true;
    }

    void aRareIconOrColourOpensItsRowExpanded()
    {
        QFETCH(QString, icon);
        QFETCH(QString, color);
        QFETCH(bool, iconsExpanded);
        QFETCH(bool, colorsExpanded);
        ListsFixture f;
        const TodoCategory list = f.addList(QStringLiteral("旅行"), icon, color);
        Opened opened = openEditor(f, list);
        // The two rows are decided apart: "eco" with "none" shows all icons but only 7 colours,
        // while "list_alt" with "peach" shows the primary icons and all 20 colours.
        QCOMPARE(shownIcons(f), iconsExpanded ? TodoListIcons::all().size() : TodoListIcons::primaryCount);
        QCOMPARE(shownColors(f).size(), colorsExpanded ? 20 : 7);
        QVERIFY(f.find<CategoryIconChoice>(QStringLiteral("category-icon-") + icon)->isSelected());
        QVERIFY(f.find<CategoryColorChoice>(QStringLiteral("category-color-") + color)->isSelected());
        f.click(QStringLiteral("category-editor-cancel"));
        QTRY_VERIFY(opened.done());
        QVERIFY(!opened.value());
    }

    void collapsingKeepsTheChoice()
    {
        ListsFixture f;
        const TodoCategory list = f.addList(QStringLiteral("旅行"), QStringLiteral("eco"), QStringLiteral("peach"));
        Opened opened = openEditor(f, list);
        // Waits because the order is read from tile positions, which are right only once the
        // layout has run. Both rows open expanded here, since eco and peach lie outside the
        // collapsed sets.
        QTRY_COMPARE(shownColors(f),
                     (QStringList{"none",       "sage",     "mint",     "aqua",  "mist",  "sky",    "dusk",
                                  "periwinkle", "wisteria", "lavender", "lilac", "mauve", "sakura", "rose",
                                  "peony",      "coral",    "peach",    "wheat", "clay",  "blush"}));
        // Collapsed, the chosen colour follows the compact ones; the chosen icon is hidden.
        f.click(QStringLiteral("category-color-more"));
        f.click(QStringLiteral("category-icon-more"));
        // Seven compact colours plus the chosen one make 8. Their order isn't that of the full
        // row: sage comes after sky here and before it there.
        QTRY_COMPARE(shownColors(f),
                     (QStringList{"none", "blush", "wheat", "sky", "sage", "coral", "lavender", "peach"}));
        // The icon row makes no such addition, so the choice has to live in the dialog's state and
        // not in the visible tiles. The save below proves that it does.
        QCOMPARE(shownIcons(f), TodoListIcons::primaryCount);
        QVERIFY(!f.find<QWidget>(QStringLiteral("category-icon-eco"))->isVisible());
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QVERIFY(opened.value());
        QCOMPARE(f.stored(list.id)->iconId, QStringLiteral("eco"));
        QCOMPARE(f.stored(list.id)->backgroundColorId, QStringLiteral("peach"));
    }

    void aNewListIsSavedWithItsChoices()
    {
        ListsFixture f(false);
        Opened opened = openEditor(f);
        QCOMPARE(f.find<QLabel>(QStringLiteral("dialog-title"))->text(), QStringLiteral("New List"));
        // Looked up with findChild because the button may be missing, and for a new list it has to
        // be: there is nothing to delete yet.
        QVERIFY(!f.top()->findChild<QWidget *>(QStringLiteral("category-editor-delete")));
        setName(f, QStringLiteral("  Reading  "));
        f.click(QStringLiteral("category-icon-more"));
        f.click(QStringLiteral("category-icon-cafe"));
        f.click(QStringLiteral("category-color-sky"));
        f.find<TextArea>(QStringLiteral("category-note-field"))->setText(QStringLiteral("<b>books</b>\nand papers"));
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QVERIFY(opened.value());
        const TodoCategory saved = f.settings->categories().last();
        // The spaces around the typed name are trimmed on saving, while the note keeps its line
        // break and its tag-like text exactly as typed.
        QCOMPARE(saved.name, QStringLiteral("Reading"));
        QCOMPARE(saved.iconId, QStringLiteral("cafe"));
        QCOMPARE(saved.backgroundColorId, QStringLiteral("sky"));
        QCOMPARE(saved.note, QStringLiteral("<b>books</b>\nand papers"));
        QVERIFY(!saved.passwordHash);
    }

    void theFieldsCapTheirLengthInUtf16Units()
    {
        ListsFixture f;
        Opened opened = openEditor(f);
        auto *name = f.find<QLineEdit>(QStringLiteral("category-name-field"));
        // 21 characters of one unit each: the last is dropped, leaving 20.
        name->insert(QStringLiteral("一二三四五六七八九十一二三四五六七八九十多"));
        QCOMPARE(name->text(), QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
        // The note keeps 500 units; an emoji across the limit is left out whole, never halved.
        auto *note = f.find<TextArea>(QStringLiteral("category-note-field"));
        // 499 letters leave room for one unit, and the emoji takes two. It is dropped, and so is
        // the b behind it although that alone would fit: the insertion ends at the first character
        // that doesn't.
        note->insertPlainText(QString(499, u'a') + QStringLiteral("😀b"));
        QCOMPARE(note->text(), QString(499, u'a'));
        note->setText(QString(498, u'a'));
        // insertPlainText writes at the cursor, so it is moved to the end first. 498 + 2 = 500
        // takes the first emoji exactly, and the second is dropped.
        note->moveCursor(QTextCursor::End);
        note->insertPlainText(QStringLiteral("😀😀"));
        QCOMPARE(note->text(), QString(498, u'a') + QStringLiteral("😀"));
        f.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
        QVERIFY(!opened.value());
    }

    void aRefusedSaveKeepsTheDialogAndItsInput()
    {
        ListsFixture f;
        f.addList(QStringLiteral("工作"));
        Opened opened = openEditor(f);
        setName(f, QStringLiteral("   "));
        // Chosen before the refused saves, to show below that they don't reset it.
        f.click(QStringLiteral("category-color-coral"));
        f.click(QStringLiteral("category-editor-save"));
        // One message covers an empty, an overlong and a repeated name, so the same text is
        // expected after both refusals.
        const QString nameError = QStringLiteral("分类名称不能为空、不能超过 20 个字符且不可重复。");
        QCOMPARE(errorLine(f), nameError);
        QVERIFY(!opened.done());

        setName(f, QStringLiteral("工作"));
        f.click(QStringLiteral("category-editor-save"));
        QCOMPARE(errorLine(f), nameError);
        QCOMPARE(f.settings->categories().size(), 1);
        QVERIFY(f.find<CategoryColorChoice>(QStringLiteral("category-color-coral"))->isSelected());

        setName(f, QStringLiteral("生活"));
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QVERIFY(opened.value());
        QCOMPARE(f.settings->categories().last().backgroundColorId, QStringLiteral("coral"));
    }

    void theListLimitOfASignedInUserIsShown()
    {
        ListsFixture f(false);
        // Makes the settings take the user as signed in, the condition for the limit of 100 lists
        // tested here.
        f.settings->setIsSyncSignedIn([] { return true; });
        // Fills the limit exactly, so the next list is the first to be refused.
        for (int i = 0; i < 100; ++i)
            f.addList(QStringLiteral("list %1").arg(i));
        Opened opened = openEditor(f);
        setName(f, QStringLiteral("one more"));
        f.click(QStringLiteral("category-editor-save"));
        QCOMPARE(errorLine(f),
                 QStringLiteral("Cloud lists reached the limit (100). Archive or delete some, then create again."));
        f.click(QStringLiteral("category-editor-cancel"));
        QTRY_VERIFY(opened.done());
        QCOMPARE(f.settings->categories().size(), 100);
    }

    void savingWithTheSwitchUntouchedKeepsThePasscode()
    {
        ListsFixture f;
        const TodoCategory list =
            f.addList(QStringLiteral("日记"), QStringLiteral("book"), QStringLiteral("none"), QStringLiteral("1234"));
        Opened opened = openEditor(f, list);
        // The switch is on because the stored list has a passcode hash, not because one was typed
        // in this dialog. Saving with it untouched must therefore carry the stored hash over
        // instead of clearing it.
        QVERIFY(f.find<QAbstractButton>(QStringLiteral("category-private-switch"))->isChecked());
        setName(f, QStringLiteral("私人日记"));
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QCOMPARE(f.stored(list.id)->name, QStringLiteral("私人日记"));
        QCOMPARE(f.stored(list.id)->passwordHash, list.passwordHash);
    }

    void turningPrivateOffAsksForThePasscodeAndClearsIt()
    {
        ListsFixture f;
        const TodoCategory list =
            f.addList(QStringLiteral("日记"), QStringLiteral("book"), QStringLiteral("none"), QStringLiteral("1234"));
        Opened opened = openEditor(f, list);
        auto *privateSwitch = f.find<QAbstractButton>(QStringLiteral("category-private-switch"));

        // A cancelled prompt leaves the switch as it was.
        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        // The click alone changes nothing: the switch stays on until the prompt is answered, so a
        // cancelled prompt has nothing to undo.
        QVERIFY(privateSwitch->isChecked());
        f.click(QStringLiteral("private-password-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-editor-dialog"));
        QVERIFY(privateSwitch->isChecked());

        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.enterPasscode(QStringLiteral("1234"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-editor-dialog"));
        QTRY_VERIFY(!privateSwitch->isChecked());
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QCOMPARE(f.stored(list.id)->passwordHash, std::nullopt);
    }

    void privateOffThenOnStoresTheNewPasscode()
    {
        ListsFixture f;
        const TodoCategory list =
            f.addList(QStringLiteral("日记"), QStringLiteral("book"), QStringLiteral("none"), QStringLiteral("1234"));
        // Marks the list as unlocked before the editor opens; without this the first click below
        // would bring up the prompt, as in the test before.
        f.unlocks.remember(list);
        Opened opened = openEditor(f, list);
        auto *privateSwitch = f.find<QAbstractButton>(QStringLiteral("category-private-switch"));
        // Unlocked earlier in this run: no prompt.
        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_VERIFY(!privateSwitch->isChecked());
        QCOMPARE(f.topName(), QStringLiteral("category-editor-dialog"));

        // Turning private on again asks for a passcode even though the list was unlocked, since
        // the old one was given up when the switch went off.
        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.enterPasscode(QStringLiteral("8642"));
        QTRY_VERIFY(privateSwitch->isChecked());
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QCOMPARE(f.stored(list.id)->passwordHash, std::optional(hashCategoryPassword(QStringLiteral("8642"))));
    }

    void aNewListTurnedPrivateAndBackAsksOnlyOnce()
    {
        ListsFixture f;
        Opened opened = openEditor(f);
        setName(f, QStringLiteral("秘密"));
        auto *privateSwitch = f.find<QAbstractButton>(QStringLiteral("category-private-switch"));
        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.enterPasscode(QStringLiteral("5555"));
        QTRY_VERIFY(privateSwitch->isChecked());
        // Switching off asks nothing here: the passcode was set a moment ago in this dialog, and
        // no stored list is protected by it.
        QTest::mouseClick(privateSwitch, Qt::LeftButton);
        QTRY_VERIFY(!privateSwitch->isChecked());
        QCOMPARE(f.topName(), QStringLiteral("category-editor-dialog"));
        f.click(QStringLiteral("category-editor-save"));
        QTRY_VERIFY(opened.done());
        QCOMPARE(f.settings->categories().last().passwordHash, std::nullopt);
    }

    void cancellingDiscardsAPasscodeSetInTheDialog()
    {
        ListsFixture f;
        const TodoCategory list = f.addList(QStringLiteral("工作"));
        Opened opened = openEditor(f, list);
        f.click(QStringLiteral("category-private-switch"));
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.enterPasscode(QStringLiteral("1357"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-editor-dialog"));
        f.window.navigator->maybePop();
        QTRY_VERIFY(opened.done());
        QVERIFY(!opened.value());
        // Compares the whole record with the copy from before, not just the hash, so other changes
        // that slipped through would show too.
        QCOMPARE(f.stored(list.id), std::optional(list));
    }

    // Each row gives the number of to-dos left in the list and the questions expected, in order.
    // With 0 there is one short question; with 3 the first also says where they go, and a second
    // gives the count.
    void deletingAsksOnceOrTwiceByTheTodosLeft_data()
    {
        QTest::addColumn<int>("todos");
        QTest::addColumn<QStringList>("questions");
        QTest::newRow("empty list") << 0 << QStringList{"确定删除「工作」？"};
        QTest::newRow("3 todos") << 3
                                 << QStringList{
                                        "确定删除「工作」？清单内事项会归入「其他」。",
                                        "「工作」中还有 3 条待办，删除后这些事项会归入「其他」。仍要删除该清单吗？"};
    }

    void deletingAsksOnceOrTwiceByTheTodosLeft()
    {
        QFETCH(int, todos);
        QFETCH(QStringList, questions);
        ListsFixture f;
        const TodoCategory list = f.addList(QStringLiteral("工作"));
        QList<Todo> held;
        for (int i = 0; i < todos; ++i)
            held.append(todoIn(QStringLiteral("t%1").arg(i), list.id));
        // Belongs to another list and must not be counted: in the second row the store holds 4
        // to-dos, and the question still says 3.
        held.append(todoIn(QStringLiteral("elsewhere"), QStringLiteral("other-list")));
        f.todos.restore(held);

        Opened opened = openEditor(f, list);
        f.click(QStringLiteral("category-editor-delete"));
        for (qsizetype i = 0; i < questions.size(); ++i) {
            // The prefix fits both dialogs, category-delete-dialog and
            // category-delete-again-dialog; the message compared next tells them apart.
            QTRY_VERIFY(f.top()->objectName().startsWith(QLatin1String("category-delete-")));
            QCOMPARE(f.find<QLabel>(QStringLiteral("dialog-message"))->text(), questions[i]);
            // Checked before each answer: the list must stay stored until the last question is
            // confirmed.
            QVERIFY(f.stored(list.id));
            f.click(i == 0 ? QStringLiteral("category-delete-confirm") : QStringLiteral("category-delete-anyway"));
        }
        QTRY_VERIFY(opened.done());
        QVERIFY(opened.value());
        QVERIFY(!f.stored(list.id));
    }

    void aRefusedDeleteLeavesTheListAndTheDialog()
    {
        ListsFixture f(false);
        const TodoCategory list =
            f.addList(QStringLiteral("Diary"), QStringLiteral("book"), QStringLiteral("none"), QStringLiteral("1234"));
        // One to-do in the list is what makes the second question appear.
        f.todos.restore({todoIn(QStringLiteral("t1"), list.id)});
        Opened opened = openEditor(f, list);

        // The passcode comes first; a wrong one stops there.
        f.click(QStringLiteral("category-editor-delete"));
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.click(QStringLiteral("private-password-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-editor-dialog"));

        // The second question refused.
        f.click(QStringLiteral("category-editor-delete"));
        // The prompt comes again because the cancelled one unlocked nothing.
        QTRY_COMPARE(f.topName(), QStringLiteral("private-password-dialog"));
        f.enterPasscode(QStringLiteral("1234"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-delete-dialog"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("dialog-message"))->text(),
                 QStringLiteral("Delete \"Diary\"? Its todos will move to \"Other\"."));
        f.click(QStringLiteral("category-delete-confirm"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-delete-again-dialog"));
        QCOMPARE(
            f.find<QLabel>(QStringLiteral("dialog-message"))->text(),
            QStringLiteral("\"Diary\" has 1 todos. After deletion they move to \"Other\". Delete this list anyway?"));
        f.click(QStringLiteral("category-delete-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-editor-dialog"));
        QVERIFY(!opened.done());
        QVERIFY(f.stored(list.id));

        f.click(QStringLiteral("category-editor-cancel"));
        QTRY_VERIFY(opened.done());
        QVERIFY(!opened.value());
    }

    void aDismissedQuestionIsNo()
    {
        ListsFixture f;
        // The question takes a list and a count of to-dos as arguments, so the list needn't be
        // stored anywhere.
        TodoCategory list;
        list.id = QStringLiteral("a");
        list.name = QStringLiteral("<i>a</i>");
        auto asked = test::start(confirmDeleteTodoCategory(f.window.firstPage, list, 2));
        QTRY_COMPARE(f.topName(), QStringLiteral("category-delete-dialog"));
        // Shown as typed, never as markup.
        auto *message = f.find<QLabel>(QStringLiteral("dialog-message"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QVERIFY(message->text().contains(QStringLiteral("「<i>a</i>」")));
        // Escape at the first question must end the task with false, although a list that still
        // holds to-dos would otherwise lead to a second question.
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_VERIFY(asked.done());
        QVERIFY(!asked.value());
    }

    // Writes four images and compares none of them; the checks only make sure that the dialog
    // closes. Language and palette are crossed, so each layout appears in both languages: compact
    // is Chinese in the light palette and English at night, expanded the reverse.
    void screenshots()
    {
        for (const bool night : {false, true}) {
            const QString suffix = night ? QStringLiteral("-night") : QStringLiteral("-light");
            {
                ListsFixture f(!night);
                if (night)
                    f.theme.setPalette(AppPalette::forId(AppColorSchemeId::night), false);
                const TodoCategory list = f.addList(night ? QStringLiteral("Side project") : QStringLiteral("工作"),
                                                    QStringLiteral("work"), QStringLiteral("sky"));
                Opened opened = openEditor(f, list);
                f.find<TextArea>(QStringLiteral("category-note-field"))
                    ->setText(night ? QStringLiteral("Weekend hacking, no deadlines.")
                                    : QStringLiteral("本周要交付的事项，周五前清空。"));
                f.saveScreenshot(QStringLiteral("editor-compact") + suffix);
                // Leaves without saving, and the wait ends the task before the fixture it refers
                // to goes out of scope.
                f.window.navigator->maybePop();
                QTRY_VERIFY(opened.done());
            }
            {
                ListsFixture f(night);
                if (night)
                    f.theme.setPalette(AppPalette::forId(AppColorSchemeId::night), false);
                const TodoCategory list =
                    f.addList(night ? QStringLiteral("旅行") : QStringLiteral("Travel"), QStringLiteral("flight"),
                              QStringLiteral("peach"), QStringLiteral("1234"));
                Opened opened = openEditor(f, list);
                // Saving an empty name keeps the editor open with its error line, so the image
                // shows that too. The peach colour makes the colour row open expanded.
                setName(f, QString());
                f.click(QStringLiteral("category-editor-save"));
                f.saveScreenshot(QStringLiteral("editor-expanded") + suffix);
                f.window.navigator->maybePop();
                QTRY_VERIFY(opened.done());
            }
        }
    }
};

VELLORA_TEST_MAIN(TodoCategoryEditorTest)
#include "todo_category_editor_test.moc"
