// The list page over 5,000 to-dos, 1,000 of them open in the list shown (in three groups, with
// 300 completed ones under them), under the application's style and fonts, offscreen:
// - the page built and painted for the first time (what opening the list costs before its first frame);
// - one to-do changed through the controller until the screen shows it (a sync merge or an edit);
// - one keystroke in the search field until the results are painted.
// Each is measured to the end of the paint that follows. Goal: each under one frame (16 ms).
// Counters: the rows built, and the paint events per pass.
#include "features/lists/todo_category_detail_page.h"
#include "features/todos/todo_card.h"
#include "support/bench_main.h"
#include "support/sample_todos.h"
#include "support/screen_program.h"
#include "ui/keyed_list.h"

#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QLineEdit>

#include <memory>

using namespace vellora;
using bench::runUntilPainted;

namespace {

constexpr int kTodos = 5000;
constexpr int kOpenInList = 1000;
constexpr int kDoneInList = 300;

struct Program : bench::ScreenProgram
{
    Program()
        : ScreenProgram({420, 800})
    {
        for (const QString &name : QStringList{"工作", "生活", "学习", "购物", "旅行"})
            settings.saveCategory(QStringLiteral("list_alt"), name, QString());
        const QList<TodoCategory> lists = settings.categories();
        shownList = lists.first().id;
        QStringList groups;
        for (const QString &name : QStringList{"本周", "下周", "以后"})
            groups.append(*settings.addTodoGroup(shownList, name));

        // The first 1,300 in the shown list (1,000 open, 300 completed), the rest spread over the others.
        QList<Todo> todos = bench::sampleTodos(kTodos, TodoStatus::pending);
        for (int i = 0; i < kTodos; ++i) {
            Todo &todo = todos[i];
            if (i < kOpenInList + kDoneInList) {
                todo.categoryId = shownList;
                todo.groupId = i % 4 == 3 ? std::nullopt : std::optional(groups[i % 4]);
                if (i >= kOpenInList)
                    todo.status = TodoStatus::completed;
            } else {
                todo.categoryId = lists[1 + i % (lists.size() - 1)].id;
                if (i % 3 == 0)
                    todo.status = TodoStatus::completed;
            }
        }
        controller.restore(todos);
        show();
    }

    // The page of the shown list as the window opens it, made the navigator's page.
    TodoCategoryDetailPage *open()
    {
        TodoListPageArgs args;
        args.kind = TodoListPageKind::of(TodoListTarget::category(shownList));
        args.todoController = &controller;
        args.settingsController = &settings;
        args.localization = &scope;
        args.clock = &SystemClock::instance();
        args.timers = &Timers::system();
        auto *page = new TodoCategoryDetailPage(std::move(args));
        navigator->setRootPage(page);
        return page;
    }

    QString shownList;
};

// Built once for all three and never destroyed: its widgets must not outlive the application.
Program &program()
{
    static Program *instance = new Program;
    return *instance;
}

void BM_FirstPaint(benchmark::State &state)
{
    Program &p = program();
    int paints = 0;
    qsizetype built = 0;
    for (auto _ : state) {
        TodoCategoryDetailPage *page = p.open();
        paints += runUntilPainted(p.counter);
        state.PauseTiming();
        built = page->list()->createdCount();
        p.close();
        state.ResumeTiming();
    }
    state.counters["rows_built"] = static_cast<double>(built);
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}

// A to-do in view gets a new title, as an edit or a sync merge brings it.
void BM_ApplyOneChangedTodo(benchmark::State &state)
{
    Program &p = program();
    TodoCategoryDetailPage *page = p.open();
    runUntilPainted(p.counter);
    // A card on screen, so that the change is painted.
    QString id;
    for (const TodoCard *card : page->findChildren<TodoCard *>()) {
        if (id.isEmpty() && !card->visibleRegion().isEmpty() && card->content().todo)
            id = card->content().todo->id;
    }
    if (id.isEmpty())
        qFatal("no card is on screen");
    int round = 0;
    int paints = 0;
    for (auto _ : state) {
        const Todo todo = *p.controller.todoById(id);
        TodoEdit edit = TodoEdit::of(todo);
        edit.title = QStringLiteral("改过 %1 次 edited").arg(++round);
        p.controller.update(todo, edit);
        paints += runUntilPainted(p.counter);
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    p.close();
}

// In-page search: "1" typed; then alternately "2" (from about 300 matches to about 20) and Backspace.
void BM_SearchKeystroke(benchmark::State &state)
{
    Program &p = program();
    TodoCategoryDetailPage *page = p.open();
    page->startSearch();
    runUntilPainted(p.counter);
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("list-search-field"));
    field->setText(QStringLiteral("1"));
    runUntilPainted(p.counter);
    bool typeTwo = true;
    int paints = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typeTwo ? Qt::Key_2 : Qt::Key_Backspace, Qt::NoModifier,
                        typeTwo ? QStringLiteral("2") : QString());
        QCoreApplication::sendEvent(field, &press);
        paints += runUntilPainted(p.counter);
        shown = std::max(shown, page->activeTodos().size());
        typeTwo = !typeTwo;
    }
    state.counters["most_matches"] = static_cast<double>(shown);
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    p.close();
}

} // namespace

BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ApplyOneChangedTodo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

VELLORA_BENCHMARK_GUI_MAIN()
