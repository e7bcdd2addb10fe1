/*
 * Shows a long scrolled list while keeping widgets only for the rows near the view. Rows are known
 * by key: m_items, m_heights and m_tops run in parallel, m_index maps a key to its position in
 * them, and m_created holds the widgets that exist. setItems() reconciles these with the new rows,
 * and relayout() then builds, measures, drops and places widgets. Heights start as estimates and
 * become exact once a row is built, so the offset is corrected against an anchor row. A change of
 * heights or gaps must go through rebuildTops() before positions are read.
 */
#include "ui/keyed_list.h"

#include "core/logging.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace vellora {

namespace {

// Stands in for a row's height when the delegate gives no estimate and no row of its type has been
// measured.
constexpr int s_defaultRowHeight = 48;

} // namespace

KeyedList::KeyedList(KeyedListDelegate delegate, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_delegate(std::move(delegate))
{
    setObjectName(QStringLiteral("keyed-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

KeyedList::~KeyedList() = default;

// The steps depend on their order: the index first, then the widgets that are looked up in it,
// then heights, tops and scroll range, and the layout last.
void KeyedList::setItems(QList<KeyedItem> items)
{
    // What the user reads stays put: remember the first row in view and where it sits.
    const int offset = scrollOffset();
    QString anchorKey;
    int anchorDelta = 0;
    if (offset > 0 && !m_items.isEmpty()) {
        const qsizetype anchor = indexAtOffset(offset);
        anchorKey = m_items[anchor].key;
        // Negative when the row starts above the view. With tops 0, 100, 200 and offset 130 the
        // anchor is the second row and the delta is -30; if its top becomes 150, the offset
        // becomes 180 and the same line stays at the edge.
        anchorDelta = m_tops[anchor] - offset;
    }

    // Most notifications keep every row where it was (the focus ticker, a poll that found
    // nothing): the index and the heights stay as they are then.
    const bool sameKeys = items.size() == m_items.size()
                          && std::equal(items.cbegin(), items.cend(), m_items.cbegin(),
                                        [](const KeyedItem &a, const KeyedItem &b) { return a.key == b.key; });
    // Equal keys do not mean equal content, so the items are still replaced, but every position in
    // m_index remains right.
    if (sameKeys) {
        m_items = std::move(items);
    } else {
        m_items.clear();
        m_items.reserve(items.size());
        m_index.clear();
        m_index.reserve(items.size());
        for (KeyedItem &item : items) {
            if (m_index.contains(item.key)) {
                qCWarning(lcUi) << "KeyedList: the key" << item.key << "appears twice; the second row is left out";
                continue;
            }
            // The size before the append is the position the item is about to take, so skipped
            // duplicates leave no holes in the numbering.
            m_index.insert(item.key, m_items.size());
            m_items.append(std::move(item));
        }
    }

    // Widgets of rows that are gone go; the others catch up with their rows.
    const QList<QString> createdKeys = m_created.keys();
    for (const QString &key : createdKeys) {
        const qsizetype index = m_index.value(key, -1);
        if (index < 0) {
            dropWidget(key);
            continue;
        }
        Entry &entry = m_created[key];
        const KeyedItem &item = m_items[index];
        if (entry.revision == item.revision && entry.type == item.type)
            continue;
        // A widget of another type cannot be reused, and without an update function none can.
        // Either way relayout() creates a new one if the row is near the view.
        if (entry.type != item.type || !m_delegate.update) {
            dropWidget(key);
            continue;
        }
        m_delegate.update(entry.widget, item);
        entry.revision = item.revision;
    }
    if (!sameKeys) {
        // Only keys that left are forgotten. A row that merely moved keeps its measured height and
        // needs no estimate.
        m_measured.removeIf([this](const QHash<QString, int>::iterator &it) { return !m_index.contains(it.key()); });
        m_kept.removeIf([this](const QString &key) { return !m_index.contains(key); });
        const int width = contentWidth();
        m_heights.assign(static_cast<size_t>(m_items.size()), 0);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const auto measured = m_measured.constFind(m_items[i].key);
            m_heights[static_cast<size_t>(i)] = measured != m_measured.cend() ? *measured : estimate(m_items[i], width);
        }
    }
    rebuildTops();

    const qsizetype anchor = anchorKey.isEmpty() ? -1 : indexOf(anchorKey);
    // Without an anchor, because the list was at the top or the row is gone, the old pixel offset
    // is kept, clamped to the new range.
    syncScrollBar(anchor >= 0 ? m_tops[static_cast<size_t>(anchor)] - anchorDelta : offset);
    relayout();
}

QWidget *KeyedList::widgetFor(const QString &key) const
{
    const auto it = m_created.constFind(key);
    return it != m_created.cend() ? it->widget.data() : nullptr;
}

// Updates a row in place even though its revision did not change. A row without a widget needs
// nothing, as it is created from its item when it comes near the view.
void KeyedList::refresh(const QString &key)
{
    const auto it = m_created.find(key);
    const qsizetype index = indexOf(key);
    if (it == m_created.end() || index < 0 || !it->widget)
        return;
    if (m_delegate.update)
        m_delegate.update(it->widget, m_items[index]);
    scheduleRelayout();
}

int KeyedList::scrollOffset() const
{
    return verticalScrollBar()->value();
}

// syncScrollBar() keeps the bar's change from starting a layout, so it is started here, once.
void KeyedList::setScrollOffset(int offset)
{
    syncScrollBar(offset);
    relayout();
}

void KeyedList::scrollToKey(const QString &key)
{
    // Twice: the first pass builds the row and may learn its real height.
    for (int pass = 0; pass < 2; ++pass) {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return;
        const int top = m_tops[static_cast<size_t>(index)];
        const int height = m_heights[static_cast<size_t>(index)];
        const int offset = scrollOffset();
        const int view = viewport()->height();
        int target = offset;
        // Moves as little as needed. A row above the view, or taller than it, is aligned at the
        // top, one below at the bottom: with a view of 400 at offset 0, a row at 500 of height 60
        // gives 500 + 60 - 400 = 160.
        if (top < offset || height > view)
            target = top;
        else if (top + height > offset + view)
            target = top + height - view;
        if (target == offset)
            return;
        setScrollOffset(target);
    }
}

// In viewport coordinates, and also for rows without a widget, whose height may still be an
// estimate. An unknown key gives an empty rectangle.
QRect KeyedList::itemRect(const QString &key) const
{
    const qsizetype index = indexOf(key);
    if (index < 0)
        return {};
    return QRect(contentLeft(), m_tops[static_cast<size_t>(index)] - scrollOffset(), contentWidth(),
                 m_heights[static_cast<size_t>(index)]);
}

QString KeyedList::keyAt(QPoint viewportPoint) const
{
    if (m_items.isEmpty())
        return {};
    const int y = viewportPoint.y() + scrollOffset();
    const qsizetype index = indexAtOffset(y);
    const int top = m_tops[static_cast<size_t>(index)];
    const int left = contentLeft();
    // indexAtOffset() returns the row above when the point lies in a gap, so the bounds are
    // checked here: with a row from 0 to 48 and the next at 56, y = 50 finds the first row but
    // hits none.
    if (y < top || y >= top + m_heights[static_cast<size_t>(index)] || viewportPoint.x() < left
        || viewportPoint.x() >= left + contentWidth())
        return {};
    return m_items[index].key;
}

// Keeping stops a widget from being dropped for distance but does not build one. Releasing it
// queues a layout, which may drop the row at once.
void KeyedList::keepAlive(const QString &key, bool keep)
{
    if (keep)
        m_kept.insert(key);
    else if (m_kept.remove(key))
        scheduleRelayout();
}

void KeyedList::setSpacing(int spacing)
{
    m_spacing = spacing;
    // The tops are renewed right away, so itemRect() and keyAt() are correct before the queued
    // layout runs.
    rebuildTops();
    scheduleRelayout();
}

void KeyedList::setContentPadding(QMargins padding)
{
    m_padding = padding;
    rebuildTops();
    scheduleRelayout();
}

void KeyedList::setMaxContentWidth(int width)
{
    m_maxContentWidth = width;
    scheduleRelayout();
}

int KeyedList::contentWidth() const
{
    const int available = std::max(0, viewport()->width() - m_padding.left() - m_padding.right());
    return m_maxContentWidth > 0 ? std::min(available, m_maxContentWidth) : available;
}

int KeyedList::contentLeft() const
{
    const int available = std::max(0, viewport()->width() - m_padding.left() - m_padding.right());
    // Centres the column in what the padding leaves: a viewport of 1000 with 20 on each side and a
    // maximum of 600 gives 20 + (960 - 600) / 2 = 200.
    return m_padding.left() + (available - contentWidth()) / 2;
}

int KeyedList::totalHeight() const
{
    if (m_tops.empty())
        return m_padding.top() + m_padding.bottom();
    return m_tops.back() + m_heights.back() + m_padding.bottom();
}

void KeyedList::rebuildTops()
{
    m_tops.resize(m_heights.size());
    int y = m_padding.top();
    for (size_t i = 0; i < m_heights.size(); ++i) {
        // A negative gap means the list's own spacing, which the first row does not get; an
        // explicit gap applies to the first row too. Two rows of 48 with spacing 8 and no padding
        // start at 0 and 56, or at 0 and 68 if the second asks for 20.
        const int gap = m_items[static_cast<qsizetype>(i)].gapBefore;
        if (gap >= 0)
            y += gap;
        else if (i > 0)
            y += m_spacing;
        m_tops[i] = y;
        y += m_heights[i];
    }
}

qsizetype KeyedList::indexAtOffset(int y) const
{
    if (m_tops.empty())
        return -1;
    // Finds the first top beyond y and steps back one: for tops 0, 56, 112 and y = 60 that is row
    // 1. A y above the first row gives 0, and only an empty list gives -1, which callers rule out
    // beforehand.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    return std::max<qsizetype>(0, (it - m_tops.cbegin()) - 1);
}

int KeyedList::estimate(const KeyedItem &item, int width) const
{
    if (m_delegate.estimateHeight)
        return m_delegate.estimateHeight(item, width);
    // The height last measured for the type is the best guess for its rows not built yet.
    return m_typeHeight.value(item.type, s_defaultRowHeight);
}

int KeyedList::measure(QWidget *widget, int width) const
{
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0)
        height = widget->sizeHint().height();
    // The widget's own limits apply last, and the maximum wins over the minimum if they conflict.
    height = std::max({height, widget->minimumSizeHint().height(), widget->minimumHeight()});
    return std::min(height, widget->maximumHeight());
}

bool KeyedList::mustKeep(const QString &key, const Entry &entry) const
{
    if (m_kept.contains(key))
        return true;
    // Dropping the row that holds the focus would take it away from the user, for instance in the
    // middle of typing.
    const QWidget *focus = QApplication::focusWidget();
    return focus && entry.widget && (entry.widget == focus || entry.widget->isAncestorOf(focus));
}

void KeyedList::dropWidget(const QString &key)
{
    const Entry entry = m_created.take(key);
    if (!entry.widget)
        return;
    // The widget lives on until the event loop deletes it; without the filter it can no longer
    // queue layouts for a row that is gone.
    entry.widget->removeEventFilter(this);
    // Later: the widget may be the one whose click led here.
    entry.widget->hide();
    entry.widget->deleteLater();
}

void KeyedList::syncScrollBar(int offset)
{
    const int view = viewport()->height();
    const int maximum = std::max(0, totalHeight() - view);
    // setRange() and setValue() can both reach scrollContentsBy(), which would lay out again while
    // the bar is only half updated.
    m_settingScroll = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(view, 1));
    bar->setValue(std::clamp(offset, 0, maximum));
    m_settingScroll = false;
}

void KeyedList::scheduleRelayout()
{
    if (m_layoutQueued)
        return;
    // Many requests in one turn of the event loop share one layout. The flag is cleared before
    // relayout() runs, so a request raised during it queues another.
    m_layoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutQueued = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void KeyedList::relayout()
{
    // Creating, showing and resizing rows can send events that lead back here, while the loops
    // below are still walking m_created.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int width = contentWidth();
    const int view = viewport()->height();
    // While the list is hidden or has no room no rows are built, but the scroll range and the
    // existing widgets are still brought up to date.
    const bool building = isVisible() && width > 0 && view > 0 && !m_items.isEmpty();
    int offset = scrollOffset();

    qsizetype anchor = -1;
    int anchorDelta = 0;
    // At the very top there is no anchor, so the list stays at offset 0 whatever the heights turn
    // out to be.
    if (offset > 0 && !m_items.isEmpty()) {
        anchor = indexAtOffset(offset);
        anchorDelta = m_tops[static_cast<size_t>(anchor)] - offset;
    }

    // Building and measuring can change heights, which moves the range in view: a few rounds
    // settle it (the first normally does).
    for (int round = 0; round < 3 && building; ++round) {
        // A view of 600 gives a margin of 300: rows are built from 300 above the view to 300 below
        // it, and dropped only beyond 600 on either side.
        const int margin = m_buildMargin >= 0 ? m_buildMargin : std::max(200, view / 2);
        const qsizetype from = indexAtOffset(std::max(0, offset - margin));
        const qsizetype to = std::min<qsizetype>(indexAtOffset(offset + view + margin) + 1, m_items.size());

        // Widgets well outside the margin go (a band twice as wide, so a row at the edge does
        // not come and go with every small scroll).
        const int keepTop = offset - 2 * margin;
        const int keepBottom = offset + view + 2 * margin;
        const QList<QString> createdKeys = m_created.keys();
        for (const QString &key : createdKeys) {
            // Each created key is in the index, as setItems() drops the widgets of rows that left;
            // a missing key would read as row 0.
            const size_t index = static_cast<size_t>(m_index.value(key));
            const bool outside = m_tops[index] + m_heights[index] < keepTop || m_tops[index] > keepBottom;
            if (outside && !mustKeep(key, m_created[key]))
                dropWidget(key);
        }

        for (qsizetype i = from; i < to; ++i) {
            const KeyedItem &item = m_items[i];
            if (m_created.contains(item.key))
                continue;
            QWidget *widget = m_delegate.create(item);
            if (!widget)
                continue;
            // The parent is set before show(), or the widget would appear as a window of its own.
            // A new child of a visible parent stays hidden until shown explicitly.
            widget->setParent(viewport());
            widget->installEventFilter(this);
            widget->show();
            m_created.insert(item.key, Entry{widget, item.revision, item.type});
        }

        bool heightsChanged = false;
        for (auto it = m_created.begin(); it != m_created.end(); ++it) {
            if (!it->widget)
                continue;
            const size_t index = static_cast<size_t>(m_index.value(it.key()));
            const int height = measure(it->widget, width);
            m_measured.insert(it.key(), height);
            // This improves later estimates only; rows not built keep the height they were given
            // until setItems() sees changed keys.
            m_typeHeight.insert(it->type, height);
            if (m_heights[index] != height) {
                m_heights[index] = height;
                heightsChanged = true;
            }
        }
        if (heightsChanged)
            rebuildTops();
        // If a row above the anchor was estimated at 48 and measures 80, the anchor's top and the
        // offset both grow by 32, and nothing in view jumps.
        if (anchor >= 0)
            offset = m_tops[static_cast<size_t>(anchor)] - anchorDelta;
        offset = std::clamp(offset, 0, std::max(0, totalHeight() - view));
        // With no height changed the tops are as they were when the range was chosen, so another
        // round would build nothing new.
        if (!heightsChanged)
            break;
    }

    syncScrollBar(offset);
    // The bar has the final say on the offset, so the rows are placed by its value and agree with
    // it.
    offset = scrollOffset();
    const int left = contentLeft();
    for (auto it = m_created.cbegin(); it != m_created.cend(); ++it) {
        if (!it->widget)
            continue;
        const size_t index = static_cast<size_t>(m_index.value(it.key()));
        it->widget->setGeometry(left, m_tops[index] - offset, width, m_heights[index]);
    }
    syncTabOrder();
    // Cleared before the signal, so that a slot which scrolls or changes the list gets a real
    // layout instead of an ignored one.
    m_inLayout = false;
    Q_EMIT laidOut();
}

void KeyedList::syncTabOrder()
{
    // Tab and screen readers follow the focus chain, which follows creation: keep it in row order.
    QList<std::pair<qsizetype, QWidget *>> rows;
    rows.reserve(m_created.size());
    for (auto it = m_created.cbegin(); it != m_created.cend(); ++it) {
        if (it->widget)
            rows.append({m_index.value(it.key()), it->widget});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QPointer<QWidget>> ordered;
    ordered.reserve(rows.size());
    for (const auto &row : rows)
        ordered.append(row.second);
    // The focus chain is touched only when the built rows or their order changed, since this runs
    // after every scroll step. A deleted widget turns null in the remembered list, which also
    // counts as a change.
    if (ordered == m_tabOrder)
        return;
    for (qsizetype i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
    m_tabOrder = ordered;
}

void KeyedList::scrollContentsBy(int, int)
{
    // Reached when the user scrolls, and from syncScrollBar(), whose callers do the layout
    // themselves. The base class's shifting of the viewport is left out, as relayout() places each
    // row.
    if (!m_settingScroll)
        relayout();
}

bool KeyedList::viewportEvent(QEvent *event)
{
    // A new width can change the height of each built row, so they are measured again at once.
    if (event->type() == QEvent::Resize)
        relayout();
    // A row without a layout of its own that changed its size hint (updateGeometry) says so here.
    if (event->type() == QEvent::LayoutRequest)
        scheduleRelayout();
    return QAbstractScrollArea::viewportEvent(event);
}

void KeyedList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // No rows are built while the list is hidden, so their first chance is here.
    relayout();
}

bool KeyedList::eventFilter(QObject *watched, QEvent *event)
{
    // A row whose content changed size is measured again.
    if (event->type() == QEvent::LayoutRequest && watched->parent() == viewport())
        scheduleRelayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace vellora
