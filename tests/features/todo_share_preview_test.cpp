#include "features/share/todo_share_poster.h"
#include "features/share/todo_share_preview_sheet.h"
#include "lists_fixture.h"
#include "support/test_main.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"

#include <QCoroSignal>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

Todo todo(int i, TodoStatus status = TodoStatus::pending)
{
    Todo t;
    t.id = QString::number(i);
    t.title = QStringLiteral("Todo %1").arg(i);
    t.status = status;
    return t;
}

QList<Todo> todos(int count)
{
    QList<Todo> list;
    for (int i = 1; i <= count; ++i)
        list.append(todo(i));
    return list;
}

// A signal is not stored: released() only resumes calls that are already waiting, so it must be
// emitted after the held call has started.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// Records what the sheet hands on; can hold a call open, fail, or answer a cancelled save.
class FakeShareGateway final : public SystemShareGateway
{
public:
    QCoro::Task<ShareOutcome> shareImage(QString path, std::optional<QRect>, QString text) override
    {
        // Recorded before the failure check, so a share that throws still counts as an attempt.
        // Since this is a coroutine, the exception is kept in the task and reaches whoever awaits
        // it, not the plain call.
        shares.append({path, text});
        if (fail)
            throw StateError(QStringLiteral("no share"));
        co_return ShareOutcome::shared;
    }
    QCoro::Task<QString> createTempImageFile(QByteArray bytes, QString prefix) override
    {
        // Recorded before the wait, which lets a test poll temps to learn that the call is in
        // flight. This method ignores fail, so with fail set a share gets its file and breaks in
        // shareImage().
        temps.append(prefix);
        tempBytes = bytes;
        if (hold)
            co_await qCoro(&gate, &Gate::released);
        co_return QStringLiteral("/tmp/") + prefix + QStringLiteral(".png");
    }
    QCoro::Task<std::optional<QString>> saveImage(QByteArray bytes, QString title, QString fileName) override
    {
        saves.append({title, fileName});
        savedBytes = bytes;
        // The wait comes before the failure check, so with both flags set the save throws only
        // after the gate is released.
        if (hold)
            co_await qCoro(&gate, &Gate::released);
        if (fail)
            throw StateError(QStringLiteral("disk full"));
        const std::optional<QString> answer = saveAnswer;
        co_return answer;
    }

    // Stays true after a release: each later createTempImageFile() or saveImage() call then waits
    // for its own released().
    bool hold = false;
    bool fail = false;
    // An empty optional plays the user closing the save dialog, which is neither a success nor an
    // error.
    std::optional<QString> saveAnswer = QStringLiteral("/home/u/poster.png");
    Gate gate;
    QList<std::pair<QString, QString>> shares;
    QStringList temps;
    QByteArray tempBytes;
    QList<std::pair<QString, QString>> saves;
    QByteArray savedBytes;
};

// The share sheet opened on a fixture's navigator over a fake gateway.
struct ShareFixture : ListsFixture
{
    explicit ShareFixture(bool chinese = true, QSize size = {900, 760})
        : ListsFixture(chinese, size)
    {}

    TodoSharePreviewSheet *open(TodoSharePreviewRequest request)
    {
        // The clock is fixed because the saved file's name contains the time;
        // savingHandsOnThePosterBytes() expects exactly 1700000000000 in it.
        sheet = new TodoSharePreviewSheet({.request = std::move(request),
                                           .chinese = scope.isChinese(),
                                           .siteBaseUrl = QStringLiteral("https://example.org"),
                                           .nowMs = [] { return qint64(1700000000000); }},
                                          gateway);
        shown.emplace(
            showModalBottomSheet(window.navigator->currentRoute()->content(), sheet, {.maxHeightFraction = 0.88}));
        // Lets the event loop run once, so events queued by showing the sheet are handled before a
        // test clicks on it.
        QTest::qWait(0);
        return sheet;
    }

    // Joins the text of each label in the current bar with spaces, so a comparison covers the
    // whole bar. Without a route or a bar the result is empty, which is how a test asserts that
    // nothing was announced.
    QString snackText() const
    {
        Route *route = Route::of(sheet);
        QFrame *bar = route ? route->snackBars()->currentBar() : nullptr;
        if (!bar)
            return {};
        QStringList texts;
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(u' ');
    }

    // Needs open() first, since sheet is null until then. Gives null when no button has that
    // object name.
    QPushButton *button(const QString &name) const { return sheet->findChild<QPushButton *>(name); }

    std::shared_ptr<FakeShareGateway> gateway = std::make_shared<FakeShareGateway>();
    TodoSharePreviewSheet *sheet = nullptr;
    // Declared last and so destroyed first, while the gateway pointer and the base fixture's
    // window still exist.
    std::optional<Started<std::optional<std::monostate>>> shown;
};

} // namespace

class TodoSharePreviewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAreCappedWithANote_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("note");
        // The two languages count differently: Chinese names the total, 30, while English names
        // what is left out, 30 - 25 = 5.
        QTest::newRow("30 zh") << 30 << true << 25 << QStringLiteral("… 等共 30 项待办");
        QTest::newRow("30 en") << 30 << false << 25 << QStringLiteral("… and 5 more items");
        QTest::newRow("26 en") << 26 << false << 25 << QStringLiteral("… and 1 more items");
        // Exactly at the cap nothing is hidden, so there is no note; 26 is the first count that
        // gets one.
        QTest::newRow("25") << 25 << true << 25 << QString();
        QTest::newRow("none") << 0 << true << 0 << QString();
    }

    void rowsAreCappedWithANote()
    {
        QFETCH(int, count);
        QFETCH(bool, chinese);
        QFETCH(int, rows);
        QFETCH(QString, note);
        const SharePosterData data =
            buildSharePosterData({.medium = QStringLiteral("todo_list"), .todos = todos(count)},
                                 QStringLiteral("https://example.org"), chinese);
        QCOMPARE(data.items.size(), rows);
        QCOMPARE(data.total, count);
        QCOMPARE(data.moreItemsNote.value_or(QString()), note);
        if (rows > 0)
            QCOMPARE(data.items.last().title, QStringLiteral("Todo %1").arg(rows));
    }

    void filtersAndLink()
    {
        Todo withSteps = todo(1);
        withSteps.subtasks = {
            TodoSubtask{.id = QStringLiteral("a"), .title = QStringLiteral("step"), .completed = true}};
        Todo deleted = todo(2, TodoStatus::completed);
        deleted.deletedAt = DateTime::fromMillisecondsSinceEpoch(5);
        const QList<Todo> list{withSteps, todo(3, TodoStatus::completed), deleted};
        SharePosterRequest request{.medium = QStringLiteral("todo_list"), .todos = list};
        SharePosterData all = buildSharePosterData(request, QStringLiteral("https://example.org/"), true);
        QCOMPARE(all.total, 2);
        QCOMPARE(all.items.first().subtasks, QStringList{QStringLiteral("step")});
        QVERIFY(all.items.last().completed);
        QCOMPARE(all.downloadLink,
                 QStringLiteral("https://example.org/download/?utm_source=share_card&utm_medium=todo_list&flavor=cn"));

        request.includeSubtasks = false;
        request.includeCompleted = false;
        const SharePosterData open = buildSharePosterData(request, QStringLiteral("https://example.org"), false);
        QCOMPARE(open.total, 1);
        QCOMPARE(open.items.first().subtasks, QStringList{});
        QCOMPARE(open.appName, QStringLiteral("Plumo List"));
        // A poster without rows says so in its language.
        QCOMPARE(buildSharePosterData({}, QString(), false).emptyText, QStringLiteral("No items"));
        QCOMPARE(buildSharePosterData({}, QString(), true).emptyText, QStringLiteral("暂无事项"));
        QCOMPARE(
            buildShareAppDownloadUrl(QStringLiteral("https://example.org"), QStringLiteral("daily_report")),
            QStringLiteral("https://example.org/download/?utm_source=share_card&utm_medium=daily_report&flavor=cn"));
    }

    void qrCodeOfTheLink()
    {
        const std::optional<QrMatrix> qr = encodeQrCode(
            QByteArrayLiteral("https://example.org/download/?utm_source=share_card&utm_medium=todo_list&flavor=cn"));
        // Stops the test before the optional is dereferenced below.
        QVERIFY(qr);
        // 82 bytes at level L need version 5 (37 modules; version 4 holds 78); the finder
        // pattern's corner is dark, its separator light.
        QCOMPARE(qr->size, 37);
        // (0, 0) and (6, 6) are opposite corners of the 7 by 7 finder pattern, and (7, 7) is the
        // separator module just outside it.
        QVERIFY(qr->at(0, 0) && qr->at(6, 6) && !qr->at(7, 7));
    }

    void posterRendersAtThreeTimes()
    {
        const SharePosterData data = buildSharePosterData(
            {.title = QStringLiteral("Work"), .medium = QStringLiteral("todo_list"), .todos = todos(3)},
            QStringLiteral("https://example.org"), false);
        const QImage image = TodoSharePoster::render(data, AppPalette::forId(AppColorSchemeId::douban), QFont());
        QCOMPARE(image.width(), 1080);
        // The height follows the content: the logical height times 3, rounded to whole pixels. The
        // fixed width of 1080 is 360 logical units at the same scale.
        QCOMPARE(image.height(), int(std::round(TodoSharePoster::heightFor(data, QFont()) * 3.0)));
        const QImage longer =
            TodoSharePoster::render(buildSharePosterData({.medium = QStringLiteral("todo_list"), .todos = todos(40)},
                                                         QStringLiteral("https://example.org"), false),
                                    AppPalette::forId(AppColorSchemeId::douban), QFont());
        QVERIFY(longer.height() > image.height());
    }

    void chipsRebuildThePoster()
    {
        ShareFixture f(false);
        Todo done = todo(2, TodoStatus::completed);
        Todo open = todo(1);
        open.subtasks = {TodoSubtask{.id = QStringLiteral("a"), .title = QStringLiteral("step")}};
        f.open({.kind = QStringLiteral("todo_list"),
                .title = QStringLiteral("Work"),
                .todos = {open, done},
                .initialIncludeCompleted = false});
        QCOMPARE(f.sheet->posterData().total, 1);
        QCOMPARE(f.sheet->posterData().items.first().subtasks.size(), 1);
        QTest::mouseClick(f.sheet->findChild<QAbstractButton *>(QStringLiteral("share-include-completed")),
                          Qt::LeftButton);
        QCOMPARE(f.sheet->posterData().total, 2);
        QTest::mouseClick(f.sheet->findChild<QAbstractButton *>(QStringLiteral("share-include-subtasks")),
                          Qt::LeftButton);
        QCOMPARE(f.sheet->posterData().items.first().subtasks, QStringList{});
        // Asks the poster widget as well, since the sheet could hold new data while the widget
        // still draws the old.
        QCOMPARE(f.sheet->poster()->data().total, 2);

        // The daily report's sheet has no completed chip.
        ShareFixture g;
        g.open({.kind = QStringLiteral("daily_report"), .showsIncludeCompleted = false, .todos = {done}});
        QVERIFY(!g.sheet->findChild<QAbstractButton *>(QStringLiteral("share-include-completed")));
        QCOMPARE(g.sheet->posterData().total, 1);
    }

    void savingHandsOnThePosterBytes()
    {
        ShareFixture f;
        f.open({.kind = QStringLiteral("todo_list"), .title = QStringLiteral("工作"), .todos = todos(3)});
        QTest::mouseClick(f.button(QStringLiteral("share-save-image")), Qt::LeftButton);
        QTRY_COMPARE(f.snackText(), QStringLiteral("图片已保存"));
        QCOMPARE(f.gateway->saves.size(), 1);
        // The first text is the localized dialog title, not the list's title "工作"; the file name
        // is built from the kind and the fixed clock.
        QCOMPARE(f.gateway->saves.first(),
                 std::pair(QStringLiteral("保存图片"), QStringLiteral("vellora_todo_list_1700000000000.png")));
        // Capturing again must give identical bytes, so this also relies on rendering the same
        // poster twice with the same result.
        QCOMPARE(f.gateway->savedBytes, f.sheet->capturePngBytes());
        const QImage saved = QImage::fromData(f.gateway->savedBytes, "PNG");
        QCOMPARE(saved.width(), 1080);
        QVERIFY(!f.sheet->isBusy());
    }

    void cancelledOrFailedSave()
    {
        ShareFixture f(false);
        f.gateway->saveAnswer = std::nullopt;
        f.open({.kind = QStringLiteral("todo_list"), .todos = todos(1)});
        QTest::mouseClick(f.button(QStringLiteral("share-save-image")), Qt::LeftButton);
        // Waits for the call first; the idle check alone could pass before the save had even
        // begun.
        QTRY_COMPARE(f.gateway->saves.size(), 1);
        QTRY_VERIFY(!f.sheet->isBusy());
        QVERIFY(f.button(QStringLiteral("share-save-image"))->isEnabled());
        QVERIFY(f.button(QStringLiteral("share-share"))->isEnabled());
        QCOMPARE(f.snackText(), QString());

        // The exception says "disk full", but the user gets the general localized message. The
        // throw comes before saveAnswer is read, so the empty answer set above no longer matters.
        f.gateway->fail = true;
        QTest::mouseClick(f.button(QStringLiteral("share-save-image")), Qt::LeftButton);
        QTRY_COMPARE(f.snackText(), QStringLiteral("Failed to save image"));
        QTest::mouseClick(f.button(QStringLiteral("share-share")), Qt::LeftButton);
        QTRY_COMPARE(f.snackText(), QStringLiteral("Failed to share, please try again"));
    }

    // One share at a time; while it runs both buttons are disabled.
    void shareIsSingleFlight()
    {
        ShareFixture f(false);
        f.gateway->hold = true;
        f.open({.kind = QStringLiteral("todo_list"), .title = QStringLiteral("Work"), .todos = todos(2)});
        QPushButton *share = f.button(QStringLiteral("share-share"));
        QTest::mouseClick(share, Qt::LeftButton);
        // Once the prefix is recorded the call sits at the gate, so the busy state can be checked
        // without racing its end.
        QTRY_COMPARE(f.gateway->temps.size(), 1);
        QVERIFY(f.sheet->isBusy());
        QVERIFY(!share->isEnabled());
        QVERIFY(!f.button(QStringLiteral("share-save-image"))->isEnabled());
        // A second press (a queued click, a shortcut) starts nothing.
        Q_EMIT share->clicked();
        // Emitting clicked() directly gets past the disabled button, which would swallow a mouse
        // click. The short wait gives a wrongly started second call time to show up in temps.
        QTest::qWait(20);
        QCOMPARE(f.gateway->temps.size(), 1);
        Q_EMIT f.gateway->gate.released();
        QTRY_COMPARE(f.snackText(), QStringLiteral("Image copied to the clipboard; paste it to share"));
        QCOMPARE(f.gateway->temps, QStringList{QStringLiteral("vellora_todo_list")});
        // The path is the one createTempImageFile() returned, and the text is the title of the
        // request.
        QCOMPARE(f.gateway->shares.first(),
                 std::pair(QStringLiteral("/tmp/vellora_todo_list.png"), QStringLiteral("Work")));
        QCOMPARE(f.gateway->tempBytes, f.sheet->capturePngBytes());
        QVERIFY(share->isEnabled());
    }
};

// Gate and the test class use Q_OBJECT inside a .cpp, so moc's output is included after both are
// defined.
VELLORA_TEST_MAIN(TodoSharePreviewTest)
#include "todo_share_preview_test.moc"
