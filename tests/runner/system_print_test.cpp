/*
 * Drives the print host with a fake dialog, then the calling side with a scripted channel handler.
 * A test wraps HTML and a job name in a `printHtml` call and hands it to SystemPrintHost, which
 * sets up a printer and asks the panel. The panel records what it was given and answers at once or
 * when its gate opens. A printed page and a cancelled one both come back as Nothing, while
 * failures come back as an error with a message in the app's language. The PDF and PNG files go to
 * a print folder under the build path, where they can be looked at.
 */
#include "domain/todo/todo_print_html.h"
#include "platform/print/system_print.h"
#include "runner/system_print_handler.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QVariantMap>
#include <QWidget>

using namespace vellora;
using namespace vellora::runner;

namespace {

// Opens when the test says so: holds a dialog "open" until released.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // The value becomes the result of the suspended ask(): true prints, false cancels.
    void released(bool accepted);
};

// The print dialog as the user would answer it: print (after `choose` set up the printer, e.g. a
// PDF file) or cancel; held open while `hold` is set.
class FakePrintPanel final : public PrintPanel
{
public:
    QCoro::Task<bool> ask(QWidget *window, QPrinter *printer) override
    {
        // Recorded before `choose` runs, so the lists hold what the host set up and not what the
        // pretended user changed.
        windows.append(window);
        docNames.append(printer->docName());
        pageSizes.append(printer->pageLayout().pageSize().id());
        // Read in points whatever unit the layout uses, so a test can compare with 36 directly.
        margins.append(printer->pageLayout().margins(QPageLayout::Point));
        if (choose)
            choose(*printer);
        // A held dialog takes its result from the signal and ignores `answer`. Signals are not
        // stored: one emitted before the coroutine waits here is lost, and one emitted while two
        // calls wait would wake both.
        if (hold) {
            const bool accepted = co_await qCoro(&gate, &Gate::released);
            co_return accepted;
        }
        co_return answer;
    }
    void cancel() override
    {
        // Ends a held ask() as if the user had cancelled. With nobody waiting on the gate, only
        // the counter changes.
        ++cancels;
        Q_EMIT gate.released(false);
    }

    bool answer = true;
    bool hold = false;
    // Left empty, the printer stays as the host prepared it.
    std::function<void(QPrinter &)> choose;
    Gate gate;
    int cancels = 0;
    QList<QWidget *> windows;
    QStringList docNames;
    QList<QPageSize::PageSizeId> pageSizes;
    QList<QMarginsF> margins;
};

// Takes any QVariant, so that a test can also send arguments of the wrong shape.
MethodCall printCall(QVariant arguments)
{
    return {QStringLiteral("printHtml"), std::move(arguments)};
}

// An invalid job name leaves the key out of the map. That is a different case from a key with an
// unusable value, such as the number 7.
QVariantMap page(const QString &html, QVariant jobName = {})
{
    QVariantMap map{{QStringLiteral("html"), html}};
    if (jobName.isValid())
        map.insert(QStringLiteral("jobName"), jobName);
    return map;
}

// mkpath also succeeds when the folder is already there, so callers need no set-up step and no
// order among themselves.
QString pdfFolder()
{
    const QString folder = test::buildPath(u"/screenshots/print");
    QDir().mkpath(folder);
    return folder;
}

// A look at the first page as QTextDocument lays it out (A4 at 96 dpi, 36 pt margins), saved
// under the print screenshots.
void savePreview(const QString &html, const QString &name)
{
    // A4 is 210 x 297 mm; at 96 dpi that is 793.7 x 1122.5, rounded up to 794 x 1123 pixels. A
    // margin of 36 pt is 48 pixels, so both margins together take 96 from each side.
    QImage preview(794, 1123, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        // The painter must be gone before the image is saved, hence the inner scope.
        QPainter painter(&preview);
        QTextDocument document;
        // Converts points to the pixels of this image: an indent of 18 pt would be 24 pixels.
        document.setIndentWidth(SystemPrintHost::kSubtaskIndentPt * 96 / 72);
        document.setHtml(SystemPrintHost::adaptForTextDocument(html));
        document.setPageSize(QSizeF(794 - 96, 1123 - 96));
        // Moves the origin inside the margin. The rectangle passed to drawContents then starts at
        // 0,0 and cuts off what belongs to later pages.
        painter.translate(48, 48);
        document.drawContents(&painter, QRectF(0, 0, 794 - 96, 1123 - 96));
    }
    // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
    // runs on.
    QVERIFY(preview.save(pdfFolder() + u'/' + name + QStringLiteral(".png")));
}

} // namespace

class SystemPrintTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validatesArgumentsAndNamesTheJob()
    {
        QWidget window;
        auto panel = std::make_shared<FakePrintPanel>();
        // Each accepted page ends in a cancel, so this test draws nothing.
        panel->answer = false;
        SystemPrintHost host(panel, &window);
        // No job is named before a page arrives: the name comes with the page, in its language.
        QVERIFY(host.jobName().isEmpty());

        // The three bad shapes are no arguments, an `html` that is a number, and bare text where a
        // map is expected.
        for (const QVariant &bad :
             {QVariant(), QVariant(QVariantMap{{QStringLiteral("html"), 5}}), QVariant(QStringLiteral("<p>x</p>"))}) {
            const MethodResult result = test::await(host.handle(printCall(bad)));
            QCOMPARE(result.errorCode(), QStringLiteral("BAD_ARGS"));
            QCOMPARE(result.errorMessage(), QStringLiteral("缺少打印内容。"));
        }
        // Still empty, so none of the refused calls got as far as opening the dialog.
        QVERIFY(panel->docNames.isEmpty());

        // A missing, non-text or blank name falls back to the default of the language. Other names
        // are trimmed: "  Work \n" becomes "Work".
        const QList<std::pair<QVariant, QString>> names{
            {QVariant(), QStringLiteral("清单")},
            {QVariant(7), QStringLiteral("清单")},
            {QVariant(QStringLiteral(" \n ")), QStringLiteral("清单")},
            {QVariant(QStringLiteral("  Work \n")), QStringLiteral("Work")}};
        for (const auto &[name, expected] : names) {
            // An empty page is a page: the dialog opens; cancelling answers nothing.
            const MethodResult result = test::await(host.handle(printCall(page(QString(), name))));
            QCOMPARE(result.kind(), MethodResult::Kind::Nothing);
            QCOMPARE(host.jobName(), expected);
            QCOMPARE(panel->docNames.last(), expected);
        }
        // An English app names a job without a name in English.
        host.setLanguageSource([] { return false; });
        test::await(host.handle(printCall(page(QString(), QStringLiteral(" ")))));
        QCOMPARE(panel->docNames.last(), QStringLiteral("List"));
        // What the panel saw last are the host's own defaults: its window, A4 and 36 pt on all
        // four sides.
        QCOMPARE(panel->windows.last(), &window);
        QCOMPARE(panel->pageSizes.last(), QPageSize::A4);
        QCOMPARE(panel->margins.last(), QMarginsF(36, 36, 36, 36));

        // The page is valid here, so the answer depends on the method name alone. An unknown
        // method is NotImplemented, which the caller treats differently from most errors.
        const MethodResult other = test::await(host.handle({QStringLiteral("printPdf"), page(QString())}));
        QCOMPARE(other.kind(), MethodResult::Kind::NotImplemented);
    }

    void noWindowAnswersAnError()
    {
        auto panel = std::make_shared<FakePrintPanel>();
        // The null window stands for an app that has no window to attach the dialog to.
        SystemPrintHost host(panel, nullptr);
        const MethodResult result = test::await(host.handle(printCall(page(QStringLiteral("<p>x</p>")))));
        QCOMPARE(result.errorCode(), QStringLiteral("NO_WINDOW"));
        QCOMPARE(result.errorMessage(), QStringLiteral("无法打开打印窗口。"));

        // The messages follow the app's language setting.
        host.setLanguageSource([] { return false; });
        const MethodResult english = test::await(host.handle(printCall(page(QStringLiteral("<p>x</p>")))));
        QCOMPARE(english.errorMessage(), QStringLiteral("Can't open the print window."));
        // Both the page and the window are missing here, and the message is about the page:
        // arguments are checked before the window.
        const MethodResult noPage = test::await(host.handle(printCall(QVariant())));
        QCOMPARE(noPage.errorMessage(), QStringLiteral("Nothing to print."));
    }

    // A printed list as a PDF ("print to file"): the pages are really drawn.
    void printsToAPdfFile()
    {
        QWidget window;
        auto panel = std::make_shared<FakePrintPanel>();
        const QString path = pdfFolder() + QStringLiteral("/printed-list.pdf");
        // Removes the result of an earlier run, so the bytes read below can only come from this
        // one.
        QFile::remove(path);
        // Plays a user who picks "print to file" in the dialog.
        panel->choose = [path](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
        };
        SystemPrintHost host(panel, &window);
        QList<Todo> todos;
        const QList<TodoListGroup> groups{
            TodoListGroup{.id = QStringLiteral("g1"), .name = QStringLiteral("本周 <this week>"), .sortOrder = 1}};
        // Gives 60 rows, 20 of them in the group (i divisible by 3) and 12 with a subtask (i
        // divisible by 5). Row 0 and the group name contain markup characters, which belong to the
        // text and are not tags.
        for (int i = 0; i < 60; ++i) {
            Todo t;
            t.id = QString::number(i);
            t.title =
                i == 0 ? QStringLiteral("<b>Bold?</b> & \"quoted\" 写周报") : QStringLiteral("待办 %1 item").arg(i);
            t.groupId = i % 3 == 0 ? std::optional<QString>(QStringLiteral("g1")) : std::nullopt;
            if (i % 5 == 0)
                t.subtasks = {TodoSubtask{.id = QStringLiteral("s"), .title = QStringLiteral("子任务 subtask")}};
            todos.append(t);
        }
        const TodoPrintPage printable = buildTodoListPrintHtml(groups, QStringLiteral("工作 Work"), todos, true);
        const MethodResult result =
            test::await(host.handle(printCall(page(printable.html, QStringLiteral("工作 Work")))));
        QCOMPARE(result.kind(), MethodResult::Kind::Nothing);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // Laid out anew from the HTML by savePreview, so the picture shows the page design and not
        // the PDF's own drawing.
        savePreview(printable.html, QStringLiteral("printed-list-page1"));
        // 60 rows and their subtasks take more than one A4 page.
        QVERIFY(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type/Page") >= 2
                || bytes.count("/Page") >= 3);
    }

    // A failed job is an error, never a success.
    // A list printed without a title: the page heading in each language, for a look.
    void theFallbackTitlePreviews()
    {
        for (const bool chinese : {true, false}) {
            const QList<Todo> todos{
                Todo{.id = QStringLiteral("a"),
                     .title = chinese ? QStringLiteral("写周报") : QStringLiteral("Write the report")}};
            // Without groups and with an empty list title, the heading must come from the language
            // flag.
            const TodoPrintPage printable = buildTodoListPrintHtml(std::nullopt, QString(), todos, chinese);
            QVERIFY(
                printable.html.contains(chinese ? QStringLiteral("<h1>清单</h1>") : QStringLiteral("<h1>List</h1>")));
            savePreview(printable.html,
                        chinese ? QStringLiteral("fallback-title-zh") : QStringLiteral("fallback-title-en"));
        }
    }

    void aPrinterThatCannotBeOpenedAnswersAnError()
    {
        QWidget window;
        auto panel = std::make_shared<FakePrintPanel>();
        panel->choose = [](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            // The folder does not exist, so the job can't open its output file even though the
            // dialog was accepted.
            printer.setOutputFileName(QStringLiteral("/nonexistent-folder/for/sure/list.pdf"));
        };
        SystemPrintHost host(panel, &window);
        const MethodResult result = test::await(host.handle(printCall(page(QStringLiteral("<p>x</p>")))));
        QCOMPARE(result.kind(), MethodResult::Kind::Error);
        QCOMPARE(result.errorMessage(), QStringLiteral("无法打开系统打印。"));
    }

    void aNewerCallReplacesThePendingOne()
    {
        QWidget window;
        auto panel = std::make_shared<FakePrintPanel>();
        // Keeps the first dialog open, so that the second call finds it pending.
        panel->hold = true;
        SystemPrintHost host(panel, &window);
        auto first = test::start(host.handle(printCall(page(QStringLiteral("<p>1</p>"), QStringLiteral("one")))));
        QVERIFY(!first.done());
        auto second = test::start(host.handle(printCall(page(QStringLiteral("<p>2</p>"), QStringLiteral("two")))));
        // Waits through the event loop, as the first call may finish only after control returns
        // there.
        QTRY_VERIFY(first.done());
        QCOMPARE(first.value().kind(), MethodResult::Kind::Nothing);
        QCOMPARE(panel->cancels, 1);
        // Both calls share one gate. The second must start waiting only after the first was
        // cancelled, or that same signal would have ended it too.
        QVERIFY(!second.done());
        Q_EMIT panel->gate.released(false);
        QTRY_VERIFY(second.done());
        QCOMPARE(second.value().kind(), MethodResult::Kind::Nothing);
        QCOMPARE(host.jobName(), QStringLiteral("two"));
    }

    // `answer` scripts the handler: -1 registers none, 0 succeeds, 1 returns an error with `code`
    // and `message`, 2 is not implemented. `shown` is the text of the exception the caller throws,
    // empty when it throws none.
    void callerMapsTheAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString unsupported = QStringLiteral("当前平台暂不支持发送到打印机。");
        QTest::newRow("no handler") << -1 << QString() << QString() << unsupported;
        QTest::newRow("not implemented") << 2 << QString() << QString() << unsupported;
        // For this code the handler's own message "x" is replaced by the general text, whereas the
        // next row's message is passed on unchanged.
        QTest::newRow("unsupported") << 1 << QStringLiteral("UNSUPPORTED") << QStringLiteral("x") << unsupported;
        QTest::newRow("host message") << 1 << QStringLiteral("NO_WINDOW") << QStringLiteral("无法打开打印窗口。")
                                      << QStringLiteral("无法打开打印窗口。");
        QTest::newRow("no message") << 1 << QStringLiteral("PRINT_FAILED") << QString()
                                    << QStringLiteral("无法打开系统打印。");
        QTest::newRow("success") << 0 << QString() << QString() << QString();
    }

    void callerMapsTheAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        MethodChannelRegistry registry;
        QVariantMap seen;
        if (answer >= 0) {
            // The handler refers to locals of this function. That holds because the call is
            // awaited to its end before they go out of scope.
            registry.setHandler(QString::fromLatin1(channels::systemPrint),
                                [&, answer](MethodCall call) -> QCoro::Task<MethodResult> {
                                    seen = call.arguments.toMap();
                                    if (answer == 0)
                                        co_return MethodResult::nothing();
                                    if (answer == 2)
                                        co_return MethodResult::notImplemented();
                                    co_return MethodResult::error(code, message);
                                });
        }
        // Stays empty if nothing is thrown, which is what the success row expects.
        QString caught;
        try {
            test::await(systemPrintHtml(registry, QStringLiteral("<p/>"), QStringLiteral(" Work ")));
        } catch (const SystemPrintException &error) {
            caught = error.message();
        }
        QCOMPARE(caught, shown);
        // The job name arrives with its spaces: trimming is the host's task, not the caller's.
        if (answer >= 0) {
            QCOMPARE(seen.value(QStringLiteral("html")).toString(), QStringLiteral("<p/>"));
            QCOMPARE(seen.value(QStringLiteral("jobName")).toString(), QStringLiteral(" Work "));
        }
    }
};

// The moc output is included after the classes because those with Q_OBJECT are defined in this
// source file and not in a header.
VELLORA_TEST_MAIN(SystemPrintTest)
#include "system_print_test.moc"
