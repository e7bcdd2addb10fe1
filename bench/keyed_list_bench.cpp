// The keyed list with 10,000 card-like rows under the application's style sheet: the first
// setItems (builds only what is in view), a background notification that changes nothing, one
// that changes a few rows, a new order, and scrolling through the list a page at a time.
#include "support/sample_words.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/theme_manager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <random>

using namespace vellora;

namespace {

// Sizes both titles and items in Fixture. Some benchmarks use fixed row numbers up to 9000, so it
// must stay above that.
constexpr int kRows = 10000;

// A to-do card as the list pages draw it: title, a meta line and a menu button.
class Card final : public QFrame
{
public:
    explicit Card(const QString &title)
        : m_title(new QLabel(title, this))
        , m_meta(new QLabel(QStringLiteral("工作 · 03/14"), this))
    {
        setStyleRole(this, StyleRole::card);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 8, 10);
        auto *texts = new QVBoxLayout;
        m_title->setTextFormat(Qt::PlainText);
        // Wrapping makes a card's real height depend on its title and the list's width, so rows
        // differ from the flat estimate given by the delegate.
        m_title->setWordWrap(true);
        m_meta->setTextFormat(Qt::PlainText);
        setStyleRole(m_meta, StyleRole::muted);
        texts->addWidget(m_title);
        texts->addWidget(m_meta);
        row->addLayout(texts, 1);
        // With stretch 0 against the texts' 1, the button keeps its own width, and it stays at the
        // top when a title wraps.
        row->addWidget(new IconButton(icons::moreVert, QStringLiteral("更多"), this), 0, Qt::AlignTop);
    }

    void setTitle(const QString &title) { m_title->setText(title); }

private:
    QLabel *m_title;
    QLabel *m_meta;
};

// The delegate's lambdas capture this, so a Fixture must stay at the address where it was built.
// The titles may still be empty when the list is constructed, because rows are only asked for
// after setItems.
struct Fixture
{
    Fixture()
        : list(delegate())
    {
        // The fixed seed gives every run the same titles, so timings stay comparable. Each title
        // asks for 3 to 12 words.
        std::mt19937 random(20260314);
        for (int i = 0; i < kRows; ++i) {
            titles.append(bench::sampleWords(random, 3 + static_cast<int>(random() % 10)));
            items.append({QStringLiteral("todo-%1").arg(i), 0, 1});
        }
        // Sized and shown before any setItems, so the list already knows its viewport. At the
        // estimated 64 pixels a row, 800 pixels hold about 12 rows.
        list.resize(420, 800);
        list.show();
        QCoreApplication::processEvents();
    }

    KeyedListDelegate delegate()
    {
        KeyedListDelegate result;
        result.create = [this](const KeyedItem &item) { return new Card(titles[item.key.mid(5).toInt()]); };
        result.update = [this](QWidget *widget, const KeyedItem &item) {
            // The mark is added to the stored title, not to the label's text, so repeated updates
            // don't pile up marks. The cast holds because create returns only Cards.
            static_cast<Card *>(widget)->setTitle(titles[item.key.mid(5).toInt()] + QStringLiteral(" ✓"));
        };
        result.estimateHeight = [](const KeyedItem &, int) { return 64; };
        return result;
    }

    QStringList titles;
    QList<KeyedItem> items;
    KeyedList list;
};

// Each pass needs a new Fixture, since a second setItems on the same list would no longer be the
// first. Building and tearing down happen with the timer paused.
void BM_FirstSetItems(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>();
        state.ResumeTiming();
        fixture->list.setItems(fixture->items);
        state.PauseTiming();
        state.counters["widgets"] = static_cast<double>(fixture->list.createdCount());
        fixture.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_NotificationWithoutChanges(benchmark::State &state)
{
    Fixture fixture;
    fixture.list.setItems(fixture.items);
    for (auto _ : state)
        fixture.list.setItems(fixture.items);
}

void BM_NotificationChangingTenRows(benchmark::State &state)
{
    Fixture fixture;
    fixture.list.setItems(fixture.items);
    // Raised before use, so the first pass writes 2 and no pass repeats an earlier value.
    quint64 revision = 1;
    for (auto _ : state) {
        ++revision;
        // Five rows in view and five far away change.
        for (int i : {0, 2, 4, 6, 8, 5000, 6000, 7000, 8000, 9000})
            fixture.items[i].revision = revision;
        fixture.list.setItems(fixture.items);
    }
}

void BM_NotificationReordering(benchmark::State &state)
{
    Fixture fixture;
    fixture.list.setItems(fixture.items);
    // Rows 0, 1, 2, … become 1, 2, …, 0. The rotation of all the items is timed along with
    // setItems.
    for (auto _ : state) {
        // The first row in view moves to the end (completed), as a sync merge would do.
        std::rotate(fixture.items.begin(), fixture.items.begin() + 1, fixture.items.end());
        fixture.list.setItems(fixture.items);
    }
}

void BM_ScrollOnePage(benchmark::State &state)
{
    Fixture fixture;
    fixture.list.setItems(fixture.items);
    QScrollBar *bar = fixture.list.verticalScrollBar();
    for (auto _ : state) {
        // With a page of 800 and a maximum of 1000, the bar goes 0, 800, then back to 0, as 1600
        // is past the end. The jump back to the top is timed like any other step.
        int next = bar->value() + bar->pageStep();
        if (next >= bar->maximum())
            next = 0;
        bar->setValue(next);
    }
    state.counters["widgets"] = static_cast<double>(fixture.list.createdCount());
}

} // namespace

BENCHMARK(BM_FirstSetItems)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NotificationWithoutChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotificationChangingTenRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotificationReordering)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared after the application and alive until main returns, so the theme covers every
    // benchmark and goes before the application does.
    ThemeManager theme(AppPalette::forId(AppColorSchemeId::douban));
    theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
