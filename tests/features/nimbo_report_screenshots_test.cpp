// The run report as a user sees it, narrow and wide, light and night, Chinese and English: two
// agent sessions, the first run open, and the follow-up area with a step and a typed draft.
#include "application/state/todo_controller.h"
#include "features/nimbo/nimbo_report_sheet.h"
#include "nimbo_fixture.h"
#include "support/focus_pictures.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/text_fields.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

// Drives the run report sheet through data rows and saves a picture at each point of interest. Qt
// Test calls the function ending in _data first, then runs the matching test once per row, and
// each run builds its own fixture, to-do controller and sheet. One test hands the sheet finished
// content; the other opens it from a waiting to-do and then changes the execution state underneath
// it. Both wait for a visible sign of the new state before taking a picture, and end by closing
// the sheet while the objects it points to still exist.
class NimboReportScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each row. The application font is shared by the whole process, so one left set by
    // a row would otherwise reach the next row's pictures.
    void cleanup() { QApplication::setFont(QFont()); }

    // Two sizes, two themes and two languages give 8 rows, from "narrow-light-zh" to
    // "wide-night-en". The values streamed into a row must follow the order and types of the
    // columns.
    void sheet_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("width");
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::addColumn<bool>("chinese");
        // std::pair deduces const char * for the names, so "narrow" and "wide" have one type
        // despite their different lengths, and both fit the %s of addRow.
        for (const auto &[size, width] : {std::pair{QSize(480, 820), "narrow"}, std::pair{QSize(1100, 760), "wide"}}) {
            for (const auto &[scheme, schemeName] :
                 {std::pair{AppColorSchemeId::douban, "light"}, std::pair{AppColorSchemeId::night, "night"}}) {
                for (const bool chinese : {true, false})
                    QTest::addRow("%s-%s-%s", width, schemeName, chinese ? "zh" : "en")
                        << size << QString::fromLatin1(width) << scheme << chinese;
            }
        }
    }

    void sheet()
    {
        QFETCH(QSize, size);
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // The row's tag ends each picture's name, so rows don't overwrite one another:
        // "report-sheet-narrow-light-zh".
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        NimboFixture f(chinese, {}, size);
        // The look is set before the sheet opens, so its first layout already uses the row's
        // palette and font.
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // Picks the sample text in the row's language. The literals are UTF-8 bytes, so fromUtf8
        // is needed to keep the Chinese intact.
        const auto text = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };

        TodoController todos(f.clock);
        const Todo todo = *todos.create({.title = text("整理登录页", "Tidy the login page"), .isNimboTask = true});
        // Fixed times keep the pictures repeatable: the first run ends at 10:07, the second at
        // 09:07 on the same day, and the third in the previous year.
        const DateTime day = DateTime::local(2026, 3, 5, 9, 7);
        const QString report =
            text("## 登录页\n\n- 表单放进了卡片\n- 错误提示移到密码框下方\n- 按钮加大到 44 高\n\n"
                 "运行 `npm test` 全部通过。",
                 "## Login page\n\n- The form now sits in a card\n- The error line moved under the password\n"
                 "- The button is 44 high\n\nRan `npm test`: everything passes.");
        // Three runs, newest first, make two sessions: c1 and c2 share a session id, c3 has its
        // own. Between them they cover a completed and a failed run.
        NimboReportContent content{
            .reportText = report,
            .runs = {{.conversationId = u"c1"_s,
                      .sessionId = u"019a3f2e-7c41-7d2b-9e8a-5b1f0c6d2a77"_s,
                      .status = u"completed"_s,
                      .summary = text("表单放进了卡片。", "The form now sits in a card."),
                      .finishedAt = day.addSeconds(3600)},
                     {.conversationId = u"c2"_s,
                      .sessionId = u"019a3f2e-7c41-7d2b-9e8a-5b1f0c6d2a77"_s,
                      .status = u"failed"_s,
                      .summary = text("测试没跑起来。", "The tests did not start."),
                      .finishedAt = day},
                     {.conversationId = u"c3"_s,
                      .sessionId = u"thread-42"_s,
                      .status = u"completed"_s,
                      .summary = text("补了深色主题的颜色。", "Added the night theme colours."),
                      .finishedAt = DateTime::local(2025, 12, 31, 23, 59)}},
            .todo = todo,
        };
        // The sheet is a coroutine that ends when it closes. It is started, not awaited, so the
        // test can go on to drive it.
        auto shown = start(showNimboReportSheet(f.window.firstPage,
                                                {.todos = &todos,
                                                 .nimbo = &f.settings->nimboPreferences(),
                                                 .workers = &f.settings->workers(),
                                                 .clock = &f.clock},
                                                content));
        // find() searches the top route, so the sheet must be on top before its fields are looked
        // up.
        QTRY_COMPARE(f.topName(), u"nimbo-report-sheet"_s);
        auto *draft = f.find<TextField>(u"nimbo-report-draft"_s);
        // Return turns the first text into a step; the second is left in the field as the draft.
        draft->insert(text("检查深色主题", "Check the night theme"));
        QTest::keyClick(draft, Qt::Key_Return);
        draft->insert(text("补登录失败的单测", "Add a test for a failed sign-in"));
        f.saveScreenshot(u"report-sheet-"_s + tag);
        test::saveFocusTour(f.window, u"nimbo"_s, u"report-sheet-"_s + tag);

        auto *scroll = f.find<QScrollArea>(u"nimbo-report-scroll"_s);
        // Scrolled to its end, the sheet shows the part that may not fit in the first picture.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        f.saveScreenshot(u"report-sheet-follow-up-"_s + tag);
        f.click(u"nimbo-report-done"_s);
        QTRY_VERIFY(shown.done());
    }

    // A report opened while its task waits, as it follows the to-do: queued, running, completed.
    // The summaries are stored as the system writes them (in Chinese) and shown in the screen's
    // language.
    void following_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::addColumn<bool>("chinese");
        for (const auto &[scheme, schemeName] :
             {std::pair{AppColorSchemeId::douban, "light"}, std::pair{AppColorSchemeId::night, "night"}}) {
            for (const bool chinese : {true, false})
                QTest::addRow("%s-%s", schemeName, chinese ? "zh" : "en") << scheme << chinese;
        }
    }

    // The sheet stays open throughout; only the to-do's execution state and the fake clock change
    // between pictures.
    void following()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        NimboFixture f(chinese, {}, QSize(480, 820));
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        const auto text = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };

        TodoController todos(f.clock);
        const Todo todo = *todos.create({.title = text("整理登录页", "Tidy the login page"), .isNimboTask = true});
        // Set before the sheet opens, so that it starts out queued.
        todos.setExecutionState({.todoId = todo.id,
                                 .status = u"queued"_s,
                                 .summary = u"已加入云端执行队列，等待「Desk」领取。"_s,
                                 .targetWorkerId = u"worker_desk"_s,
                                 .targetWorkerName = u"Desk"_s});
        // The to-do is read again because the local copy was made before the queued state was set.
        auto shown = start(showNimboReportForTodo(f.window.firstPage, *todos.todoById(todo.id),
                                                  {.todos = &todos,
                                                   .nimbo = &f.settings->nimboPreferences(),
                                                   .workers = &f.settings->workers(),
                                                   .clock = &f.clock}));
        QTRY_COMPARE(f.topName(), u"nimbo-report-sheet"_s);
        f.saveScreenshot(u"report-sheet-queued-"_s + tag);

        // The clock only moves by hand: the task runs 40 seconds after it was queued and completes
        // at 120.
        f.clock.advanceSeconds(40);
        todos.setExecutionState({.todoId = todo.id, .status = u"running"_s, .summary = u"「Desk」正在执行。"_s});
        // The route's name is the same in each state, so the wait is for a block header to appear.
        QTRY_VERIFY(!f.top()->findChildren<QWidget *>(u"nimbo-report-block-header"_s).isEmpty());
        f.saveScreenshot(u"report-sheet-running-"_s + tag);

        f.clock.advanceSeconds(80);
        const QString answer =
            text("## 登录页\n\n- 表单放进了卡片\n- 错误提示移到密码框下方\n\n运行 `npm test` 全部通过。",
                 "## Login page\n\n- The form now sits in a card\n- The error line moved under the "
                 "password\n\nRan `npm test`: everything passes.");
        // The state gets a one-line summary beside the full report, while the appended run carries
        // the full answer as its summary. Both end at the same clock time.
        todos.setExecutionState({.todoId = todo.id,
                                 .status = u"completed"_s,
                                 .summary = text("表单放进了卡片。", "The form now sits in a card."),
                                 .report = answer,
                                 .endedAt = f.clock.now(),
                                 .appendRun = NimboExecutionRun{.conversationId = u"c1"_s,
                                                                .sessionId = u"019a3f2e-7c41-7d2b-9e8a-5b1f0c6d2a77"_s,
                                                                .status = u"completed"_s,
                                                                .summary = answer,
                                                                .finishedAt = f.clock.now()}});
        // One run with a session id was appended, so exactly one button to open a session is
        // expected.
        QTRY_COMPARE(f.top()->findChildren<QWidget *>(u"nimbo-report-open-session"_s).size(), 1);
        f.saveScreenshot(u"report-sheet-completed-"_s + tag);
        f.click(u"nimbo-report-done"_s);
        QTRY_VERIFY(shown.done());
    }
};

VELLORA_TEST_MAIN(NimboReportScreenshotsTest)
#include "nimbo_report_screenshots_test.moc"
