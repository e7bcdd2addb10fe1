// The root over 10,000 stored to-dos in the SQLite preferences store of a data folder, as the
// program runs it: how long one edit holds the UI thread, how long until the edit is committed,
// and a cold start to the window's first frame and to the to-dos being restored.
//
// The edit's time is the UI thread's own work: the controller's change and everything the root
// does in its listener (snapshot, change set, save request, reminders, pinned list). "ui_cpu_ms"
// adds all the UI thread does until the save is committed, measured as the thread's CPU time.
#include "app/vellora_app.h"
#include "application/state/todo_controller.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "main/app.h"

#include "support/bench_main.h"
#include "support/sample_todos.h"
#include "support/thread_cpu.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

using namespace vellora;

namespace {

constexpr int kTodos = 10000;

// A data folder whose preferences hold the 10,000 to-dos.
struct DataFolder
{
    QTemporaryDir dir;

    DataFolder()
    {
        qputenv("VELLORA_DATA_DIR", dir.path().toUtf8());
        auto prefs = SqlitePreferencesStore::open(SqlitePreferencesStore::defaultFilePath());
        TodoLocalStore store(*prefs, SystemClock::instance());
        QCoro::waitFor(store.load());
        QCoro::waitFor(store.save(bench::sampleTodos(kTodos, TodoStatus::pending)));
    }
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double threadCpuSeconds()
{
    return vellora::bench::threadCpuMs() / 1e3;
}

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Notes the first paint in the window. Watched on the application, not on the window: the frame's
// pages fill the window with their own background, so the window itself gets no paint event.
class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(const QWidget &window)
        : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &m_window)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    const QWidget &m_window;
};

// The program as the host starts it: the app, its frame in a window, shown, then started.
struct Program
{
    std::unique_ptr<App> app;
    QWidget window;
    FirstPaint firstPaint{window};

    Program()
        : app(std::make_unique<App>())
    {
        // A silent loopback port: the benchmark reaches no content server.
        app->setContentSource(ContentSourceOptions{.contentServer = QStringLiteral("http://127.0.0.1:1")});
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(app->mainView(&window));
        window.resize(1080, 720);
        window.show();
        app->start();
    }

    ~Program()
    {
        QCoro::waitFor(app->shutdown());
        app.reset();
    }

    VelloraApp &root() { return *app->root(); }

    void waitUntilSaved()
    {
        bool saved = false;
        auto waiting = [](VelloraApp *root, bool *done) -> QCoro::Task<void> {
            QCoro::Task<void> flushing = root->whenSaved();
            co_await std::move(flushing);
            *done = true;
        };
        QCoro::Task<void> task = waiting(&root(), &saved);
        spinUntil([&saved] { return saved; });
    }

    // The to-dos restored, the data bound to its owner and everything saved.
    void settle()
    {
        spinUntil([this] { return app->root() && root().todosRestored() && root().workspaceOwnerId(); });
        waitUntilSaved();
    }
};

// The first start over a folder binds its data to the guest and saves the whole workspace once;
// that start is run here, so every benchmark times the starts and edits of a returning user.
void useDataFolder()
{
    static DataFolder folder;
    static const bool settled = [] {
        Program program;
        program.settle();
        return true;
    }();
    Q_UNUSED(settled);
}

void BM_ColdStart(benchmark::State &state)
{
    useDataFolder();
    double firstFrame = 0;
    double restored = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto program = std::make_unique<Program>();
        spinUntil([&] { return program->firstPaint.painted; });
        const auto framed = std::chrono::steady_clock::now();
        spinUntil([&] { return program->app->root() && program->root().todosRestored(); });
        const auto done = std::chrono::steady_clock::now();
        if (program->root().todoController().size() != kTodos)
            state.SkipWithError("the to-dos did not come back");
        firstFrame += seconds(framed - start);
        restored += seconds(done - start);
        state.SetIterationTime(seconds(done - start));
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = firstFrame / runs * 1e3;
    state.counters["restored_ms"] = restored / runs * 1e3;
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OneEdit(benchmark::State &state)
{
    useDataFolder();
    Program program;
    program.settle();
    TodoController &todos = program.root().todoController();
    double committed = 0;
    double uiCpu = 0;
    double editCpu = 0;
    int n = 0;
    for (auto _ : state) {
        const Todo todo = todos.todos()[(n * 7919) % kTodos];
        TodoEdit edit = TodoEdit::of(todo);
        edit.title = QStringLiteral("改过的标题 edited %1").arg(++n);
        const double cpuBefore = threadCpuSeconds();
        const auto before = std::chrono::steady_clock::now();
        todos.update(todo, edit);
        const auto edited = std::chrono::steady_clock::now();
        editCpu += threadCpuSeconds() - cpuBefore;
        program.waitUntilSaved();
        const auto saved = std::chrono::steady_clock::now();
        uiCpu += threadCpuSeconds() - cpuBefore;
        committed += seconds(saved - before);
        state.SetIterationTime(seconds(edited - before));
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["committed_ms"] = committed / runs * 1e3;
    state.counters["ui_cpu_ms"] = uiCpu / runs * 1e3;
    state.counters["edit_cpu_us"] = editCpu / runs * 1e6;
}
BENCHMARK(BM_OneEdit)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

// Ten edits in a row: the saves that arrive during one are served by one more.
void BM_TenEditsInARow(benchmark::State &state)
{
    useDataFolder();
    Program program;
    program.settle();
    TodoController &todos = program.root().todoController();
    int n = 0;
    double editing = 0;
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            const Todo todo = todos.todos()[(n * 7919) % kTodos];
            TodoEdit edit = TodoEdit::of(todo);
            edit.title = QStringLiteral("连改 %1").arg(++n);
            todos.update(todo, edit);
        }
        editing += seconds(std::chrono::steady_clock::now() - before);
        program.waitUntilSaved();
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - before));
    }
    state.counters["ui_ms_for_ten_edits"] = editing / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_TenEditsInARow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

VELLORA_BENCHMARK_GUI_MAIN()
