/*
 * Draws cards in the app's looks and saves the pictures as PNG files, with a few checks that a
 * program can make on its own. samples() holds the card states as small functions that edit a
 * default to-do and its content; column() applies them in one window, and the other tests picture
 * an open menu and frames of the completion animation. The drawing tests set up the theme before
 * the host and its cards. Where a to-do is shaped or translated, that happens before it is frozen
 * into the content handed to the card.
 */
#include "features/todos/todo_card.h"
#include "features/todos/todo_completion.h"
#include "support/build_paths.h"
#include "support/layout_check.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "todo_card_fixture.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

using namespace vellora;
using namespace vellora::test;

namespace {

const QString s_folder = test::buildPath(u"/screenshots/todos");

// One card state: its title in two languages and a function that edits the default to-do and
// content. The time passed in is read from the host's clock, the same one the card gets, so "an
// hour ahead" means the same to both.
struct Sample
{
    const char *zh;
    const char *en;
    std::function<void(Todo &, TodoCardContent &, const DateTime &now)> shape;
};

TodoCardWorkerTag tag(const char *label, TodoCardWorkerTag::Dot dot, bool pending = false)
{
    return {.label = QString::fromUtf8(label),
            .toolTip = QStringLiteral("目标 Worker"),
            .dot = dot,
            .interruptPending = pending};
}

// The status is kept as raw text, so a misspelt one still compiles and would simply be drawn as a
// task that waits to be dispatched.
void nimbo(Todo &todo, const char *status)
{
    todo.isNimboTask = true;
    todo.nimboExecutionStatus = QString::fromUtf8(status);
}

// Every look a card can have, top to bottom.
QList<Sample> samples()
{
    using Dot = TodoCardWorkerTag::Dot;
    // The first entry must stay a card without a colour of its own, because column() compares the
    // first card's surface with the palette's card colour. Its list, home, has no colour and the
    // to-do sets none.
    return {
        {"买牛奶", "Buy milk",
         [](Todo &t, TodoCardContent &, const DateTime &) { t.categoryId = QStringLiteral("home"); }},
        {"准备季度汇报材料", "Prepare the quarterly review",
         [](Todo &t, TodoCardContent &, const DateTime &) { t.backgroundColorId = QStringLiteral("2"); }},
        {"给妈妈打电话", "Call mum",
         [](Todo &t, TodoCardContent &, const DateTime &) { t.backgroundColorId = QStringLiteral("peach"); }},
        {"提交报销单（重要）", "Submit the expense claim (important)",
         [](Todo &t, TodoCardContent &, const DateTime &now) {
             // A number is an importance level and gives a shade of the list's colour, here the
             // sky of the work list, while an id such as peach names a colour directly.
             t.backgroundColorId = QStringLiteral("5");
             t.reminderAt = now.addSeconds(3600);
         }},
        {"整理周报", "Write the weekly report",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             t.subtasks = sampleSubtasks(3);
             t.backgroundColorId = QStringLiteral("1");
             c.expandSubtasks = true;
         }},
        {"整理周报（子项收起）", "Weekly report (subtasks folded)",
         [](Todo &t, TodoCardContent &, const DateTime &) { t.subtasks = sampleSubtasks(3); }},
        {"续费域名（已过期）", "Renew the domain (overdue)",
         [](Todo &t, TodoCardContent &, const DateTime &now) {
             t.plannedDate = Todo::calendarDay(now.addDays(-2));
             t.reminderAt = now.addDays(-2);
         }},
        {"整理桌面", "Tidy the desk",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             t.status = TodoStatus::completed;
             c.dimmed = true;
         }},
        {"同步来的新待办", "A to-do that just arrived",
         [](Todo &t, TodoCardContent &c, const DateTime &now) {
             // column() gives this ninth sample an update time 3600 + 9 × 617 = 9153 seconds ago,
             // far outside the badge's one minute, so the flag alone would show no badge.
             t.updatedAt = now.addSeconds(-10);
             c.showNewBadge = true;
         }},
        {"一个非常非常长的标题用来检查省略号是否正确地出现在卡片的末尾而不会挤压菜单按钮",
         "A very long title that checks the ellipsis lands at the end and never pushes the menu away",
         [](Todo &, TodoCardContent &, const DateTime &) {}},
        {"修复登录页的样式", "Fix the sign-in page styles",
         [](Todo &t, TodoCardContent &, const DateTime &) { nimbo(t, "waiting"); }},
        {"补充单元测试", "Add unit tests",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             nimbo(t, "queued");
             c.workerTag = tag("MacBook", Dot::online);
         }},
        {"重构同步模块", "Refactor the sync module",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             nimbo(t, "running");
             t.backgroundColorId = QStringLiteral("3");
             c.workerTag = tag("书房台式机", Dot::online, true);
         }},
        {"生成发布说明", "Draft the release notes",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             nimbo(t, "completed");
             c.workerTag = tag("MacBook", Dot::offline);
         }},
        {"清理旧日志", "Clean up old logs",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             nimbo(t, "completed");
             // With the to-do itself completed, the same Nimbo status reads as completed, where
             // the sample before it still waits for review.
             t.status = TodoStatus::completed;
             c.dimmed = true;
         }},
        {"升级依赖版本", "Upgrade the dependencies",
         [](Todo &t, TodoCardContent &, const DateTime &) { nimbo(t, "failed"); }},
        {"检查构建脚本", "Check the build script",
         [](Todo &t, TodoCardContent &, const DateTime &) { nimbo(t, "requiresAttention"); }},
        {"迁移数据库", "Migrate the database",
         [](Todo &t, TodoCardContent &c, const DateTime &) {
             nimbo(t, "queued");
             t.nimboPaused = true;
             c.workerTag = tag("旧服务器", Dot::unavailable);
         }},
    };
}

// The fixture's lists and subtasks carry Chinese names; the English column shows English ones.
void translate(Todo &todo, TodoCardContent &content)
{
    // A text missing from this table keeps its wording, since value() falls back to the text it
    // was asked for. The MacBook label and the blank list name pass through that way.
    const QHash<QString, QString> english{{QStringLiteral("工作"), QStringLiteral("Work")},
                                          {QStringLiteral("家务"), QStringLiteral("Home")},
                                          {QStringLiteral("准备数据"), QStringLiteral("Gather the figures")},
                                          {QStringLiteral("画图表"), QStringLiteral("Draw the charts")},
                                          {QStringLiteral("发给组长"), QStringLiteral("Send it to the team lead")},
                                          {QStringLiteral("旧服务器"), QStringLiteral("Old server")},
                                          {QStringLiteral("书房台式机"), QStringLiteral("Study desktop")}};
    for (TodoCategory &list : content.categories)
        list.name = english.value(list.name, list.name);
    for (TodoSubtask &subtask : todo.subtasks)
        subtask.title = english.value(subtask.title, subtask.title);
    // The tag is optional and many samples have none, so it is looked at before its label is
    // touched.
    if (content.workerTag)
        content.workerTag->label = english.value(content.workerTag->label, content.workerTag->label);
}

} // namespace

class TodoCardScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QImage::save does not create folders, so without this the saves would fail later on. mkpath
    // also succeeds when the folder is already there.
    void initTestCase() { QVERIFY(QDir().mkpath(s_folder)); }
    void cleanup() { QApplication::setFont(QFont()); }

    void column_data() { addScreenshotLookRows(); }

    void column()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // Declared before the host so that it is destroyed after it: the cards still have their
        // theme while they are torn down.
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        CardHost host(420);
        host.column->setContentsMargins(12, 12, 12, 12);
        host.window.setAutoFillBackground(true);
        ActionRecorder recorder;
        const DateTime now = host.clock.now();
        int index = 0;
        for (const Sample &sample : samples()) {
            ++index;
            // Update times 617 seconds apart give neighbouring cards different clock texts; the
            // first card lies 4217 seconds back.
            Todo todo = sampleTodo(QStringLiteral("s%1").arg(index), now.addSeconds(-3600 - index * 617));
            todo.title = QString::fromUtf8(chinese ? sample.zh : sample.en);
            TodoCardContent content = contentOf(todo, chinese);
            // This runs after contentOf() so that it can override the defaults, and before
            // translate(), because the subtasks and tags to translate are added here.
            sample.shape(todo, content, now);
            if (!chinese)
                translate(todo, content);
            // The local to-do has changed since contentOf(), so the content gets a new constant
            // copy with the final subtasks, status and colour.
            content.todo = std::make_shared<const Todo>(todo);
            content.canHandToNimbo = true;
            host.add(content, recorder.actions());
        }
        // The host starts 600 high whatever it holds. Taking the layout's own height makes the
        // picture run from the first card to the last.
        host.window.resize(420, host.window.sizeHint().height());
        QTRY_VERIFY(host.window.findChildren<TodoCard *>().last()->isVisible());
        const QImage image = host.window.grab().toImage();
        const QString name =
            QStringLiteral("cards-%1-%2.png")
                .arg(appColorSchemeIdName(scheme), chinese ? QStringLiteral("zh") : QStringLiteral("en"));
        QVERIFY(image.save(s_folder + u'/' + name));
        VELLORA_VERIFY_NOTHING_CUT(host.window, name);

        // Each card sits on its own surface: the plain card's colour is the theme's card colour.
        const AppPalette palette = AppPalette::forId(scheme);
        auto *first = host.window.findChildren<TodoCard *>().first();
        // The point lies half way across the card and 4 below its top edge. It is used as a pixel
        // index as it stands, which fits a grab with one device pixel per unit.
        const QPoint inside = first->geometry().topLeft() + QPoint(first->width() / 2, 4);
        // Setting the alpha bits on both sides leaves just red, green and blue to differ.
        QCOMPARE(image.pixel(inside) | 0xFF000000, palette.cardColor() | 0xFF000000);
    }

    void menuOpen_data() { column_data(); }

    // A running Nimbo task's menu, open under its button: the window and the menu in one picture.
    void menuOpen()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        CardHost host(420);
        // The menu opens under its button and is later painted into this window's picture, so the
        // window needs free height below its single card.
        host.window.resize(420, 520);
        host.column->setContentsMargins(12, 12, 12, 12);
        host.window.setAutoFillBackground(true);
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        todo.title = chinese ? QStringLiteral("重构同步模块") : QStringLiteral("Refactor the sync module");
        nimbo(todo, "running");
        TodoCardContent content = contentOf(todo, chinese);
        if (!chinese)
            translate(todo, content);
        content.todo = std::make_shared<const Todo>(todo);
        content.canHandToNimbo = true;
        // Naming interrupt and steer sets their handlers, and that is what brings these two
        // entries into the menu.
        TodoCard *card = host.add(content, recorder.actions({"interrupt", "steer"}));
        QTRY_VERIFY(card->isVisible());
        clickPart(card, QStringLiteral("todo-more-t1"));
        // The menu may open after the click has returned, so the test waits, and checks that it
        // exists before asking whether it is visible.
        QTRY_VERIFY(openPopupMenu(card) && openPopupMenu(card)->isVisible());
        QMenu *menu = openPopupMenu(card);

        QImage image = host.window.grab().toImage();
        QPainter painter(&image);
        // The menu is a window of its own and is missing from the host's grab. Its geometry is in
        // screen coordinates, so the host's origin is taken off: a menu at (500, 340) over a host
        // at (200, 300) is drawn at (300, 40).
        painter.drawPixmap(menu->geometry().topLeft() - host.window.mapToGlobal(QPoint(0, 0)), menu->grab());
        painter.end();
        const QString name =
            QStringLiteral("menu-%1-%2.png")
                .arg(appColorSchemeIdName(scheme), chinese ? QStringLiteral("zh") : QStringLiteral("en"));
        QVERIFY(image.save(s_folder + u'/' + name));
        VELLORA_VERIFY_NOTHING_CUT(host.window, name);
        menu->close();
    }

    void completionFrames_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::newRow("light") << AppColorSchemeId::douban;
        QTest::newRow("night") << AppColorSchemeId::night;
    }

    // The card at 0, 200 and 400 ms of the completion, drawn at three times the size.
    void completionFrames()
    {
        QFETCH(AppColorSchemeId, scheme);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        CardHost host(360);
        host.window.setAutoFillBackground(true);
        host.column->setContentsMargins(12, 12, 12, 12);
        ActionRecorder recorder;
        TodoCardActions actions = recorder.actions();
        TodoCard *card = nullptr;
        // Renders the window at once, without waiting for a paint event. A window 360 wide gives
        // an image 1080 pixels wide, and the ratio of 3 lets painting go on in window units, so
        // text and curves come out finer instead of being enlarged.
        const auto frame = [&](int ms) {
            QImage image(host.window.size() * 3, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(3);
            image.fill(Qt::transparent);
            host.window.render(&image);
            return image.save(s_folder
                              + QStringLiteral("/complete-%1-%2ms.png").arg(appColorSchemeIdName(scheme)).arg(ms));
        };
        // Set inside the completion handler, so at the end it shows both that the handler ran and
        // that its picture was written.
        bool lastSaved = false;
        // The last frame is the one on screen when the to-do is handed over.
        actions.toggleComplete = [&](const Todo &) { lastSaved = frame(kTodoCompletionMilliseconds); };
        Todo todo = sampleTodo();
        todo.backgroundColorId = QStringLiteral("2");
        card = host.add(contentOf(todo), actions);
        host.window.resize(360, host.window.sizeHint().height());
        QTRY_VERIFY(card->isVisible());
        clickPart(card, QStringLiteral("todo-complete-t1"));
        QVariantAnimation *animation = card->completionAnimation();
        QVERIFY(animation);
        // Pausing stops real time from moving the animation on between two pictures;
        // setCurrentTime() still moves it by hand.
        animation->pause();
        for (int ms : {0, 200}) {
            animation->setCurrentTime(ms);
            QVERIFY(frame(ms));
        }
        // Reaching the end finishes the animation and runs the handler before this call returns,
        // so lastSaved can be read at once. The animation pointer is not used after this line.
        animation->setCurrentTime(kTodoCompletionMilliseconds);
        QVERIFY(lastSaved);
    }
};

// A class with Q_OBJECT in a .cpp file needs its generated .moc file included after it, as the
// line below does.
VELLORA_TEST_MAIN(TodoCardScreenshotsTest)
#include "todo_card_screenshots_test.moc"
