/*
 * Drives the shared controls as a user would, with keys, clicks and the clipboard, then reads back
 * texts, geometry, signals and accessible names. Tests that click or measure placed widgets show
 * their window and wait until it is exposed. Menus, sheets, dialogs and pushed pages run as
 * coroutines: a test starts one, waits for it to appear, closes it and waits for its task to end.
 * The reduced-motion setting and the clipboard are shared by all tests, so the first is reset
 * before each test and the second is filled just before a paste.
 */
#include "l10n/localization_scope.h"
#include "support/coro.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/chip.h"
#include "ui/collapsible_section.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/popup_menu.h"
#include "ui/sheets.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/tool_tips.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QToolTip>

using namespace vellora;

namespace {

const QString s_emoji = QStringLiteral("😀"); // two UTF-16 code units

// Goes through the accessibility interface, so a test sees the name a screen reader would get,
// whether it comes from a title, a hint or a tool tip.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class ControlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and data row. One test below turns reduced
    // motion on, which would otherwise carry over to the next.
    void init() { motion::setReduced(false); }

    // Typed and pasted text against a limit in UTF-16 code units.
    void textFieldLimitCountsCodeUnitsAndKeepsPairsWhole_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::newRow("fits") << "abc" << 3 << "de"
                              << "abcde";
        // Three of five units are taken, so two of the pasted characters go in.
        QTest::newRow("cut at the end") << "abc" << 3 << "defgh"
                                        << "abcde";
        // There is room for one unit. The pasted text is shortened, not the text behind the
        // cursor.
        QTest::newRow("cut in the middle keeps the tail") << "abcd" << 2 << "XYZ"
                                                          << "abXcd";
        QTest::newRow("full: nothing goes in") << "abcde" << 5 << "f"
                                               << "abcde";
        // One unit is free but the emoji needs two, so it stays out altogether.
        QTest::newRow("no half emoji") << "abcd" << 4 << s_emoji << "abcd";
        QTest::newRow("a whole emoji fits") << "abc" << 3 << s_emoji << "abc" + s_emoji;
        // Four units are free after the "a": two emoji fill them and the third stays out.
        QTest::newRow("emoji run cut between pairs")
            << "a" << 1 << s_emoji + s_emoji + s_emoji << "a" + s_emoji + s_emoji;
        // The cursor stands behind the pair, at 2. Four units are in use, so one character fits.
        QTest::newRow("emoji before the cursor stays whole") << s_emoji + "cd" << 2 << "xyz" << s_emoji + "xcd";
    }

    void textFieldLimitCountsCodeUnitsAndKeepsPairsWhole()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, inserted);
        QFETCH(QString, after);

        TextField field;
        field.setLengthLimit(5);
        field.setText(before);
        // Set after the text, because setting the text moves the cursor to its end.
        field.setCursorPosition(cursor);
        QApplication::clipboard()->setText(inserted);
        field.paste();
        QCOMPARE(field.text(), after);

        TextArea area;
        area.setLengthLimit(5);
        area.setText(before);
        // textCursor() returns a copy, so moving it has no effect until it is set back.
        QTextCursor at = area.textCursor();
        at.setPosition(cursor);
        area.setTextCursor(at);
        // The area is filled by a direct insert and the field by a paste; the limit has to give
        // the same result on both ways.
        area.insertPlainText(inserted);
        QCOMPARE(area.text(), after);
    }

    // A limit in characters counts an emoji once, cuts pasted runs between characters and shows
    // the same count.
    void aLimitInCharactersCountsAnEmojiOnce()
    {
        auto *field = new TextField;
        field->setLengthLimit(3, LengthUnit::characters);
        FieldFrame frame(QStringLiteral("Name"), field);
        frame.setCounterVisible(true);
        // Two characters in three code units, which leaves room for one more character.
        field->setText("a" + s_emoji);
        QApplication::clipboard()->setText(s_emoji + s_emoji + "b");
        // Cursor positions count code units even when the limit counts characters, so the end is
        // at 3, not 2.
        field->setCursorPosition(static_cast<int>(field->text().size()));
        field->paste();
        QCOMPARE(field->text(), "a" + s_emoji + s_emoji);
        QCOMPARE(frame.findChild<QLabel *>(QStringLiteral("field-counter"))->text(), QStringLiteral("3/3"));
        QTest::keyClicks(field, QStringLiteral("c"));
        // Still "a" and two emoji, 1 + 2 + 2 units: the field is full at three characters, so the
        // typed "c" was refused.
        QCOMPARE(field->text().size(), 5);
    }

    void typingStopsAtTheLimit()
    {
        TextField field;
        field.setLengthLimit(4);
        QTest::keyClicks(&field, QStringLiteral("abcdef"));
        QCOMPARE(field.text(), QStringLiteral("abcd"));
        TextArea area;
        area.setLengthLimit(4);
        QTest::keyClicks(&area, QStringLiteral("ab"));
        QTest::keyClick(&area, Qt::Key_Return);
        QTest::keyClicks(&area, QStringLiteral("cdef"));
        QCOMPARE(area.text(), QStringLiteral("ab\nc")); // the line break counts as one unit
        // Undo takes back the typing, not a half-applied cut.
        area.undo();
        QVERIFY(area.text().size() < 5);
    }

    void aTitleAreaGrowsAndSubmitsOnEnter()
    {
        TextArea title(QStringLiteral("写下想做的事"));
        // Enter now submits instead of breaking the line, and a pasted line break becomes a space.
        title.setAcceptsLineBreaks(false);
        // Narrow enough for the title typed below to need several lines.
        title.resize(160, title.height());
        title.show();
        QVERIFY(QTest::qWaitForWindowExposed(&title));
        // Taken while the area is empty, as the measure for its growth.
        const int oneLine = title.height();
        QSignalSpy submitted(&title, &TextArea::submitted);
        QTest::keyClicks(&title, QStringLiteral("a title long enough to wrap onto more lines"));
        QTest::keyClick(&title, Qt::Key_Return);
        QCOMPARE(submitted.size(), 1);
        QVERIFY(!title.text().contains(u'\n'));
        QTRY_VERIFY(title.height() > oneLine);

        QApplication::clipboard()->setText(QStringLiteral("two\nlines"));
        title.clear();
        title.paste();
        QCOMPARE(title.text(), QStringLiteral("two lines"));
        // No frame gives this area a title, so the text from its constructor names it.
        QCOMPARE(accessibleName(&title), QStringLiteral("写下想做的事"));
    }

    void fieldFrameShowsErrorAndCounter()
    {
        auto *field = new TextField;
        field->setLengthLimit(20);
        FieldFrame frame(QStringLiteral("清单名称"), field);
        frame.setCounterVisible(true);
        // isVisible is false for a child of a hidden window, so the error label can be checked
        // only once the frame is shown.
        frame.show();
        field->setText(QStringLiteral("工作"));
        auto *counter = frame.findChild<QLabel *>(QStringLiteral("field-counter"));
        QCOMPARE(counter->text(), QStringLiteral("2/20"));
        frame.setErrorText(QStringLiteral("分类名称不能为空"));
        QVERIFY(frame.findChild<QLabel *>(QStringLiteral("field-error"))->isVisible());
        frame.setErrorText(QString());
        QVERIFY(!frame.findChild<QLabel *>(QStringLiteral("field-error"))->isVisible());
        // The field has no text of its own to be named by; the frame's title is passed on to it.
        QCOMPARE(accessibleName(field), QStringLiteral("清单名称"));
    }

    void flowLayoutWrapsOntoRows()
    {
        QWidget host;
        // 10 pixels between neighbours in a row, 6 between rows.
        auto *flow = new FlowLayout(&host, 10, 6);
        QList<QWidget *> boxes;
        for (int i = 0; i < 5; ++i) {
            auto *box = new QWidget(&host);
            box->setFixedSize(100, 30);
            flow->addWidget(box);
            boxes.append(box);
        }
        // Three boxes take 3 * 100 + 2 * 10 = 320 of the 330 pixels and a fourth would need 430.
        // Two rows make 30 + 6 + 30 = 66.
        QCOMPARE(flow->heightForWidth(330), 66);  // three, then two
        QCOMPARE(flow->heightForWidth(1000), 30); // one row
        QCOMPARE(flow->heightForWidth(100), 5 * 30 + 4 * 6);
        host.resize(330, 66);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The third box starts after two boxes and two gaps, 2 * 110 = 220. The fourth opens the
        // next row at 30 + 6 = 36.
        QCOMPARE(boxes[2]->geometry(), QRect(220, 0, 100, 30));
        QCOMPARE(boxes[3]->geometry(), QRect(0, 36, 100, 30));
    }

    void menusYieldTheKeyOfTheChosenEntry()
    {
        QWidget host;
        host.resize(300, 200);
        // The callback that builds the entries holds both variables by reference: one counts the
        // openings, the other changes what the next opening shows.
        int built = 0;
        bool pinned = false;
        auto *button = new MenuButton(
            QStringLiteral("更多"),
            [&] {
                ++built;
                return QList<MenuEntry>{
                    {.key = QStringLiteral("list-menu-pin"), .text = QStringLiteral("钉到小组件"), .checked = pinned},
                    MenuEntry::separator(),
                    {.key = QStringLiteral("list-menu-delete"), .text = QStringLiteral("删除")}};
            },
            &host);
        button->setObjectName(QStringLiteral("list-more-button"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy triggered(button, &MenuButton::triggered);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(button));
        QMenu *menu = openPopupMenu(button);
        // The separator is an action too, so two entries make three.
        QCOMPARE(menu->actions().size(), 3);
        // Each action carries its entry's key as object name, which makes it findable in whatever
        // language its text is.
        menu->findChild<QAction *>(QStringLiteral("list-menu-delete"))->trigger();
        QTRY_COMPARE(triggered.size(), 1);
        QCOMPARE(triggered.first().first().toString(), QStringLiteral("list-menu-delete"));

        // Built anew on every opening: the state at that moment.
        pinned = true;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(button));
        QVERIFY(openPopupMenu(button)->findChild<QAction *>(QStringLiteral("list-menu-pin"))->isChecked());
        openPopupMenu(button)->hide(); // closed without a choice
        QTRY_VERIFY(!button->isMenuOpen());
        // Closing without a choice emits nothing, so the count is still that of the first opening.
        QCOMPARE(triggered.size(), 1);
        QCOMPARE(built, 2);

        // Under a part of the anchor, its right edge lined up with the part's.
        {
            auto *row = new QWidget(&host);
            row->setGeometry(0, 0, 300, 40);
            row->show();
            MenuOptions options;
            // Covers x from 250 to 289. QRect::right() is the last pixel inside, so the menu's
            // right edge is compared with 289, not 290, and its top with 40, the first row below
            // the part.
            options.anchorRect = QRect(250, 0, 40, 40);
            options.alignRight = true;
            auto open =
                test::start(showPopupMenu(row, {{.key = QStringLiteral("a"), .text = QStringLiteral("A")}}, options));
            QTRY_VERIFY(openPopupMenu(row) && openPopupMenu(row)->isVisible());
            const QRect placed = openPopupMenu(row)->geometry();
            QCOMPARE(placed.right(), row->mapToGlobal(QPoint(289, 0)).x());
            QCOMPARE(placed.top(), row->mapToGlobal(QPoint(0, 40)).y());
            openPopupMenu(row)->hide();
            // The task has to end before the row it was opened on is deleted.
            QTRY_VERIFY(open.done());
            delete row;
        }

        // A menu whose anchor goes away yields nothing.
        auto *anchor = new QWidget(&host);
        anchor->show();
        auto chosen = test::start(showPopupMenu(anchor, {{.key = QStringLiteral("a"), .text = QStringLiteral("A")}}));
        QTRY_VERIFY(openPopupMenu(anchor));
        // Deleting the anchor ends the task with no value, so a caller awaiting the choice is not
        // left hanging.
        delete anchor;
        QTRY_VERIFY(chosen.done());
        QCOMPARE(chosen.value(), std::nullopt);
    }

    void collapsibleSectionFoldsItsBody()
    {
        CollapsibleSection section(QStringLiteral("已完成 · 4"));
        auto *body = new QLabel(QStringLiteral("rows"));
        section.setBody(body);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QSignalSpy changed(&section, &CollapsibleSection::expandedChanged);
        QCOMPARE(accessibleName(section.header()), QStringLiteral("已完成 · 4"));

        QTest::mouseClick(section.header(), Qt::LeftButton);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!section.isExpanded());
        // Folding is animated, so the body is hidden only some time after the click.
        QTRY_VERIFY(!body->isVisible());

        motion::setReduced(true);
        QTest::mouseClick(section.header(), Qt::LeftButton);
        QVERIFY(body->isVisible()); // at once
        section.setExpanded(false);
        // The two clicks were reported; the fold from code, though it changed the state, was not.
        QCOMPARE(changed.size(), 2); // changes from code are not reported
    }

    void switchesAndChipsToggleAndCarryTheirTexts()
    {
        QWidget host;
        auto *toggle = new Switch(QStringLiteral("减少动态效果"), &host);
        auto *chip = new Chip(QStringLiteral("工作"), &host);
        chip->move(0, 60);
        chip->setShowsCheckmark(true);
        host.resize(300, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The text belongs to the control: a click far from the switch itself still toggles it.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(10, toggle->height() / 2)); // on the text
        QVERIFY(toggle->isChecked());
        // Measured unchecked; the width hint has to grow when the check mark appears, or the text
        // would lose that space.
        const int narrow = chip->sizeHint().width();
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(chip->isChecked());
        QVERIFY(chip->sizeHint().width() > narrow); // room for the check mark
        QCOMPARE(accessibleName(toggle), QStringLiteral("减少动态效果"));
        QCOMPARE(accessibleName(chip), QStringLiteral("工作"));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(face->state().checked);
    }

    // A help icon given to a switch row sits right after the title, wherever the row's width puts
    // the switch, follows a new title, and keeps its own clicks.
    void aSwitchKeepsItsHelpIconBesideTheTitle()
    {
        QWidget host;
        auto *toggle = new Switch(QStringLiteral("Hand to Nimbo"), &host);
        auto *tip = new InfoTip(QStringLiteral("Runs on the desktop."));
        // From here on the icon is a child of the switch row, which places it.
        toggle->setTextCompanion(tip);
        host.resize(500, 60);
        // The host has no layout, so the row gets its size by hand.
        toggle->resize(500, toggle->sizeHint().height());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The icon starts at most 8 pixels behind the end of the title and ends before the last 44
        // pixels of the row, where the switch sits. The title's width is measured on each call, so
        // the same check serves after a change of text or size.
        const auto besideTitle = [&] {
            const int textEnd = toggle->fontMetrics().horizontalAdvance(toggle->text());
            return tip->parentWidget() == toggle && tip->x() > textEnd && tip->x() <= textEnd + 8
                   && tip->geometry().right() < toggle->width() - 44;
        };
        QVERIFY(besideTitle());
        // The size hint counts title and icon together, so a row given its hinted width does not
        // have to cut the title.
        QVERIFY(toggle->sizeHint().width() > toggle->fontMetrics().horizontalAdvance(toggle->text()) + tip->width());

        toggle->setText(QStringLiteral("交给小助手处理这件事"));
        QTRY_VERIFY(besideTitle());
        // A wider row moves the switch away to the right, while the icon stays with the title.
        toggle->resize(800, toggle->height());
        QVERIFY(besideTitle());

        // Squeezed: the title is cut, the icon stays visible before the switch.
        toggle->resize(toggle->minimumSizeHint().width() + 60, toggle->height());
        QVERIFY(tip->geometry().right() < toggle->width() - 44);
        QVERIFY(tip->x() >= 0);

        // The icon lies inside a clickable row, so its click must not reach the row and toggle the
        // switch.
        QTest::mouseClick(tip, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
    }

    // Icon-only controls are found by their tool tip, in the current language.
    void iconControlsAreNamedByTheirToolTipInTheCurrentLanguage()
    {
        // Declared before the window, so it is destroyed after the navigator that uses it.
        LocalizationScope scope(AppLocalizations::chinese());
        test::NavigatorWindow window;
        window.navigator->setLocalizationScope(&scope);
        auto *page = new Page;
        auto *bar = new AppBar(QStringLiteral("设置"), page);
        auto *refresh = new IconButton(MaterialIcon{"refresh", 0xe5d5}, QStringLiteral("刷新"), bar);
        bar->addTrailing(refresh);
        // The task lasts as long as the page is on the navigator; the pop below ends it.
        auto pushed = test::start(window.navigator->push(page, Transition::instant));
        QTRY_VERIFY(bar->backButton()->isVisible());
        QCOMPARE(accessibleName(refresh), QStringLiteral("刷新"));
        QCOMPARE(accessibleName(bar->backButton()), QStringLiteral("返回"));
        scope.setLocalizations(AppLocalizations::english());
        // The button was not built anew: its name follows the scope when the language changes.
        QCOMPARE(accessibleName(bar->backButton()), QStringLiteral("Back"));
        QCOMPARE(bar->backButton()->objectName(), QStringLiteral("app-bar-back"));
        window.navigator->pop();
        QTRY_VERIFY(pushed.done());
    }

    // The dimmed barrier under a sheet or dialog is a button for screen readers: "Close" in
    // English, "关闭" in Chinese, following a change of language; one that does not dismiss has
    // no name to offer.
    void theBarrierIsNamedInTheCurrentLanguage()
    {
        LocalizationScope scope(AppLocalizations::english());
        test::NavigatorWindow window;
        window.navigator->setLocalizationScope(&scope);
        // Looks up the current route on every call, so the same helper names the sheet's barrier
        // first and then that of each dialog on top.
        const auto barrierOfTop = [&window] {
            return window.navigator->currentRoute()->findChild<QAbstractButton *>(QStringLiteral("route-barrier"));
        };
        auto sheet = test::start(showModalBottomSheet(window.firstPage, new QLabel(QStringLiteral("sheet"))));
        QTRY_VERIFY(barrierOfTop());
        QCOMPARE(accessibleName(barrierOfTop()), QStringLiteral("Close"));
        auto dialog = test::start(showDialog(window.firstPage, new QLabel(QStringLiteral("dialog"))));
        // First page, sheet and dialog. Without this wait the helper could still find the sheet's
        // barrier, which has the same name.
        QTRY_COMPARE(window.navigator->depth(), 3);
        QCOMPARE(accessibleName(barrierOfTop()), QStringLiteral("Close"));
        scope.setLocalizations(AppLocalizations::chinese());
        QCOMPARE(accessibleName(barrierOfTop()), QStringLiteral("关闭"));
        auto fixed = test::start(
            showDialog(window.firstPage, new QLabel(QStringLiteral("fixed")), {.barrierDismissible = false}));
        QTRY_COMPARE(window.navigator->depth(), 4);
        QVERIFY(accessibleName(barrierOfTop()).isEmpty());
        // Takes all three routes off at once. Each of the tasks must end, including that of the
        // dialog whose barrier does not dismiss it.
        window.navigator->popUntilFirst(Transition::instant);
        QTRY_VERIFY(sheet.done() && dialog.done() && fixed.done());
    }

    void toolTipsShowTextAsTyped()
    {
        QWidget widget;
        setPlainToolTip(&widget, QStringLiteral("「<b>小林</b>」的 Worker"));
        // Wrapped so that the markup shows as typed.
        QVERIFY(widget.toolTip().contains(QStringLiteral("&lt;b&gt;")));
        // With nothing in it that could be taken for markup, the text is passed on unchanged.
        setPlainToolTip(&widget, QStringLiteral("刷新"));
        QCOMPARE(widget.toolTip(), QStringLiteral("刷新"));
    }

    void anInfoTipShowsItsMessageOnATap()
    {
        QWidget host;
        auto *tip = new InfoTip(QStringLiteral("私密清单需要输入数字密码才能访问和删除"), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The icon has no text of its own, so its message is also its name for screen readers.
        QCOMPARE(accessibleName(tip), QStringLiteral("私密清单需要输入数字密码才能访问和删除"));
        QTest::mouseClick(tip, Qt::LeftButton);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("私密清单需要输入数字密码才能访问和删除"));
        // The tool tip belongs to the application, not to this widget, and could otherwise still
        // be showing after the test.
        QToolTip::hideText();
    }
};

VELLORA_TEST_MAIN(ControlsTest)
#include "controls_test.moc"
