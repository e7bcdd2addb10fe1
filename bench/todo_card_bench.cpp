// The to-do card in the keyed list, under the application's style and fonts: creating and laying
// out 1,000 cards (all built, and as a list page builds them: only what is in view), and
// repainting a list of 200 cards on screen after one to-do changed (against a full repaint).
// Counters: the widgets built and the cards painted per pass.
#include "features/todos/todo_card.h"
#include "support/paint_counter.h"
#include "support/sample_todos.h"
#include "ui/keyed_list.h"
#include "ui/theme_manager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>

#include <memory>

using namespace vellora;
using bench::PaintCounter;

namespace {

QList<TodoCategory> lists()
{
    QList<TodoCategory> result;
    const QStringList colours{"sky", "sage", "peach", "", "lilac", "coral"};
    for (int i = 0; i < 6; ++i) {
        TodoCategory list{.id = QStringLiteral("todo_cat_%1").arg(i), .name = QStringLiteral("清单 %1").arg(i)};
        if (!colours[i].isEmpty())
            list.backgroundColorId = colours[i];
        result.append(list);
    }
    return result;
}

// A list page's card list: one card per to-do, keyed by id, with the revision of each to-do.
struct CardList
{
    CardList(int count, QSize viewport, int buildMargin)
    {
        const QList<Todo> sample = bench::sampleTodos(count, TodoStatus::pending);
        for (const Todo &todo : sample) {
            todos.insert(todo.id, std::make_shared<const Todo>(todo));
            items.append({todo.id, 1, 1});
        }
        KeyedListDelegate delegate;
        delegate.create = [this](const KeyedItem &item) {
            // Wall time: the benchmark measures the real badge check.
            auto *card = new TodoCard({.clock = SystemClock::instance(), .timers = Timers::system()}, content(item.key),
                                      actions);
            card->installEventFilter(&counter);
            return card;
        };
        delegate.update = [this](QWidget *widget, const KeyedItem &item) {
            static_cast<TodoCard *>(widget)->setContent(content(item.key));
        };
        delegate.estimateHeight = [this](const KeyedItem &item, int) {
            return todo_card::height(*todos.value(item.key), expandSubtasks);
        };
        list = std::make_unique<KeyedList>(delegate);
        list->setSpacing(0);
        list->setBuildMargin(buildMargin);
        list->resize(viewport);
        list->show();
        QCoreApplication::processEvents();
        actions.edit = [](const Todo &) {};
        actions.toggleComplete = [](const Todo &) {};
    }

    TodoCardContent content(const QString &id) const
    {
        TodoCardContent result;
        result.todo = todos.value(id);
        result.categories = categories;
        result.canHandToNimbo = true;
        result.expandSubtasks = expandSubtasks;
        return result;
    }

    // What a notification about one changed to-do does.
    void change(qsizetype index, int round)
    {
        const QString &id = items[index].key;
        Todo todo = *todos.value(id);
        todo.title = QStringLiteral("改过 %1 次 edited").arg(round);
        todo.updatedAt = todo.updatedAt.addSeconds(1);
        todos.insert(id, std::make_shared<const Todo>(todo));
        items[index].revision = static_cast<quint64>(round) + 2;
        list->setItems(items);
    }

    QHash<QString, TodoSnapshot::Item> todos;
    QList<KeyedItem> items;
    QList<TodoCategory> categories = lists();
    TodoCardActions actions;
    PaintCounter counter;
    bool expandSubtasks = true;
    std::unique_ptr<KeyedList> list;
};

// All 1,000 built: the creation and layout cost of the card itself.
void BM_CreateAndLayOut1000Cards(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto cards = std::make_unique<CardList>(1000, QSize(420, 800), 1'000'000);
        state.ResumeTiming();
        cards->list->setItems(cards->items);
        state.PauseTiming();
        state.counters["widgets"] = static_cast<double>(cards->list->createdCount());
        cards.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// As a list page opens a list of 1,000: only the cards in view and the margin are built.
void BM_OpenListOf1000(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto cards = std::make_unique<CardList>(1000, QSize(420, 800), -1);
        state.ResumeTiming();
        cards->list->setItems(cards->items);
        state.PauseTiming();
        state.counters["widgets"] = static_cast<double>(cards->list->createdCount());
        cards.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// 200 cards on screen (a tall window); one to-do changes and the screen is brought up to date.
void BM_RepaintAfterOneChange(benchmark::State &state)
{
    CardList cards(200, QSize(420, 200 * 100), 0);
    cards.list->setItems(cards.items);
    QCoreApplication::processEvents();
    int round = 0;
    cards.counter.paints = 0;
    for (auto _ : state) {
        cards.change(100 + round % 50, round);
        ++round;
        QCoreApplication::processEvents();
    }
    state.counters["widgets"] = static_cast<double>(cards.list->createdCount());
    state.counters["cards_painted_per_change"] =
        benchmark::Counter(static_cast<double>(cards.counter.paints) / static_cast<double>(round));
}

// For comparison: every one of the 200 cards painted again.
void BM_FullRepaintOf200(benchmark::State &state)
{
    CardList cards(200, QSize(420, 200 * 100), 0);
    cards.list->setItems(cards.items);
    QCoreApplication::processEvents();
    cards.counter.paints = 0;
    int rounds = 0;
    for (auto _ : state) {
        cards.list->viewport()->repaint();
        ++rounds;
    }
    state.counters["cards_painted_per_pass"] =
        benchmark::Counter(static_cast<double>(cards.counter.paints) / static_cast<double>(rounds));
}

} // namespace

BENCHMARK(BM_CreateAndLayOut1000Cards)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenListOf1000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RepaintAfterOneChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaintOf200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELLORA_TEST_MODE", "1");
    QApplication app(argc, argv);
    ThemeManager theme(AppPalette::forId(AppColorSchemeId::douban));
    theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
