/*
 * Lets the user move rows of a list or cells of a grid by press, hold and drag, or with
 * Ctrl+Shift+Up and Down. An event filter on the application starts a hold timer at a press; when
 * it fires, a proxy of the row is lifted and follows the pointer, while the rows between the old
 * and the new place slide aside. Dropping only reports the move by signals. Reorderer holds the
 * drag's state and asks its subclasses for rows, rectangles and targets. A row is remembered by
 * its key, as its index may change during a drag.
 */
#include "ui/reorderable.h"

#include "ui/keyed_list.h"
#include "ui/motion.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

constexpr int s_liftMilliseconds = 200;
constexpr int s_roomMilliseconds = 150;
constexpr int s_frameMilliseconds = 16;
constexpr int s_edgeZone = 48;
constexpr double s_cornerRadius = 12;
// Where the dragged row's own widget waits while its proxy is lifted (out of sight, still alive).
constexpr int s_parked = -100000;

// The default proxy content: a picture of the row with rounded corners.
class RowPicture final : public QWidget
{
public:
    RowPicture(QPixmap picture, QWidget *parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), s_cornerRadius, s_cornerRadius);
        painter.setClipPath(clip);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

// --- LiftedFrame.

LiftedFrame::LiftedFrame(QWidget *content, QVariantAnimation *lift, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(QStringLiteral("reorder-proxy"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_content->setParent(this);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.28 * 255)));
    setGraphicsEffect(shadow);
    // Needs the effect set above: setElevation reads it back with graphicsEffect().
    setElevation(1);
    if (lift) {
        connect(lift, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            // Elevation runs from 1 to 8. The curve is applied here, as the lift made in startDrag
            // runs linearly: at 0.5 it gives 4.5, so a blur of 9 and an offset of 2.25.
            const double t = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(value.toDouble());
            setElevation(1 + 7 * t);
        });
        if (lift->state() != QAbstractAnimation::Running && lift->currentValue().isValid())
            setElevation(
                1 + 7 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(lift->currentValue().toDouble()));
    }
}

void LiftedFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

void LiftedFrame::setElevation(double elevation)
{
    m_elevation = elevation;
    if (auto *shadow = static_cast<QGraphicsDropShadowEffect *>(graphicsEffect())) {
        shadow->setBlurRadius(2 * elevation);
        shadow->setOffset(0, elevation / 2);
    }
}

// --- Reorderer.

Reorderer::Reorderer(QWidget *surface, ReorderOptions options, QObject *parent)
    : QObject(parent)
    , m_surface(surface)
    , m_options(std::move(options))
    , m_holdTimer(new QTimer(this))
    , m_scrollTimer(new QTimer(this))
{
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &Reorderer::startDrag);
    m_scrollTimer->setInterval(s_frameMilliseconds);
    connect(m_scrollTimer, &QTimer::timeout, this, &Reorderer::autoScrollTick);
    // Presses land on the row's innermost child (a button, a label): the drag watches them all.
    qApp->installEventFilter(this);
}

Reorderer::~Reorderer()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The proxy is a child of the surface, not of this object, so it has to be deleted here.
    delete m_proxy.data();
}

qsizetype Reorderer::dragIndex() const
{
    // Looked up anew at each call; -1 also means that the dragged row has gone.
    return isDragging() ? indexOfKey(m_key) : -1;
}

qsizetype Reorderer::participating() const
{
    const qsizetype count = rowCount();
    // Only the first rows take part: with a count of 3 in a list of 5, rows 3 and 4 can neither be
    // dragged nor passed.
    return m_options.reorderableCount ? std::clamp<qsizetype>(m_options.reorderableCount(), 0, count) : count;
}

qsizetype Reorderer::rowIndexOf(QWidget *widget) const
{
    if (!m_surface)
        return -1;
    while (widget && widget->parentWidget() != m_surface)
        widget = widget->parentWidget();
    if (!widget || widget == m_proxy)
        return -1;
    return indexOfWidget(widget);
}

bool Reorderer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press that its widget ignores comes by again for the parents; the running hold makes
        // these repeats do nothing.
        if (isDragging() || m_holdTimer->isActive() || mouse->button() != Qt::LeftButton || !watched->isWidgetType())
            return false;
        const qsizetype index = rowIndexOf(static_cast<QWidget *>(watched));
        if (index < 0 || index >= participating())
            return false;
        if (m_options.canStartDrag && !m_options.canStartDrag(index))
            return false;
        beginHold(index, mouse->globalPosition().toPoint(), static_cast<QWidget *>(watched));
        return false;
    }
    case QEvent::MouseMove: {
        // Only as widget events: the window's own handling (the press's implicit grab) stays intact.
        if (!watched->isWidgetType())
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (isDragging()) {
            moveProxy(mouse->globalPosition().toPoint());
            return true;
        }
        if (m_holdTimer->isActive()) {
            m_pointer = mouse->globalPosition().toPoint();
            // Moving away before the hold is over is a scroll or a click, not a drag.
            if ((m_pointer - m_pressGlobal).manhattanLength() > QGuiApplication::styleHints()->startDragDistance())
                m_holdTimer->stop();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (!watched->isWidgetType())
            return false;
        if (isDragging()) {
            finish(true);
            return true;
        }
        m_holdTimer->stop();
        return false;
    case QEvent::KeyPress: {
        if (!watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (isDragging()) {
            if (key->key() == Qt::Key_Escape)
                cancel();
            return true;
        }
        // Arrow keys carry the keypad modifier on macOS, which would spoil the exact comparison
        // below.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)
            && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
            return keyboardMove(static_cast<QWidget *>(watched), key->key() == Qt::Key_Up ? -1 : 1);
        return false;
    }
    case QEvent::ApplicationStateChange:
        // With another application active, the release may never arrive here.
        if (isDragging() && QGuiApplication::applicationState() != Qt::ApplicationActive)
            cancel();
        return false;
    default:
        return false;
    }
}

void Reorderer::beginHold(qsizetype index, QPoint globalPos, QWidget *pressed)
{
    // The key, not the index: rows may come or go before the hold is over.
    m_pressKey = keyAt(index);
    m_pressGlobal = globalPos;
    m_pointer = globalPos;
    m_pressed = pressed;
    m_holdTimer->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

void Reorderer::startDrag()
{
    // Checks again what the press checked, since the rows and the owner's answer may have changed
    // during the hold.
    const qsizetype index = indexOfKey(m_pressKey);
    if (!m_surface || index < 0 || index >= participating()
        || (m_options.canStartDrag && !m_options.canStartDrag(index)))
        return;
    QWidget *row = widgetAt(index);
    if (!row)
        return;
    // The press became a drag: the widget it went to lets go without a click.
    if (m_pressed) {
        const QPointF away(s_parked, s_parked);
        QMouseEvent release(QEvent::MouseButtonRelease, away, m_pressed->mapToGlobal(away), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pressed, &release);
    }

    // Set only after the release was sent: that event passes through eventFilter too and must not
    // be taken for the drop.
    m_key = m_pressKey;
    m_target = index;
    // Asks for the row's widget to be kept until finish takes this back.
    keepAlive(m_key, true);
    Q_EMIT reorderStarted(index);
    // A slot of reorderStarted may have changed the rows; the drag is then given up before a proxy
    // exists.
    if (indexOfKey(m_key) != index) {
        m_key.clear();
        keepAlive(m_pressKey, false);
        return;
    }

    auto *lift = new QVariantAnimation(this);
    lift->setStartValue(0.0);
    lift->setEndValue(1.0);
    lift->setDuration(std::max(1, motion::duration(s_liftMilliseconds)));
    m_lift = lift;
    // Taken while the row is still in place: placeRows parks it later, and the picture below must
    // be grabbed before that too.
    const QRect rest = row->geometry();
    QWidget *proxy = nullptr;
    if (m_options.proxyDecorator)
        proxy = m_options.proxyDecorator(ReorderProxyRequest{row, index, lift});
    if (!proxy)
        proxy = new LiftedFrame(new RowPicture(row->grab(), nullptr), lift);
    proxy->setParent(m_surface);
    proxy->setAttribute(Qt::WA_TransparentForMouseEvents);
    proxy->setGeometry(rest);
    proxy->show();
    proxy->raise();
    m_proxy = proxy;
    // Distance from the row's corner to the press, kept for the whole drag: pressed at y 130 in a
    // row at 100 gives 30, so with the pointer at 180 the proxy's top is at 150.
    m_grabOffset = m_surface->mapFromGlobal(m_pressGlobal) - rest.topLeft();
    m_shown.clear();
    m_from.clear();
    m_to.clear();
    placeRows();
    if (motion::duration(s_liftMilliseconds) > 0)
        lift->start();
    else
        lift->setCurrentTime(lift->duration());
    // Runs for the whole drag, as a pointer resting near an edge sends no moves.
    m_scrollTimer->start();
    moveProxy(m_pointer);
}

void Reorderer::moveProxy(QPoint globalPos)
{
    if (!m_proxy || !m_surface)
        return;
    m_pointer = globalPos;
    QPoint place = m_surface->mapFromGlobal(globalPos) - m_grabOffset;
    // Here the proxy keeps the row's own x and only y follows the pointer.
    if (verticalOnly()) {
        const qsizetype from = dragIndex();
        place.setX(from >= 0 ? restRect(from).x() : m_proxy->x());
    }
    m_proxy->move(place);
    retarget();
    // retarget may have cancelled the drag, and finish clears m_proxy.
    if (m_proxy)
        Q_EMIT dragMoved();
}

void Reorderer::retarget()
{
    const qsizetype from = dragIndex();
    if (from < 0) {
        // The row went away under the drag (deleted by a sync): nothing left to move.
        cancel();
        return;
    }
    // The proxy's centre decides, not the pointer, so the spot where the row was grabbed does not
    // matter.
    const qsizetype target = targetAt(QRectF(m_proxy->geometry()).center(), from);
    if (target == m_target && !m_to.isEmpty())
        return;
    m_target = target;
    animateRoom();
}

void Reorderer::animateRoom()
{
    const qsizetype from = dragIndex();
    const qsizetype to = m_target;
    QHash<QString, QPoint> wanted;
    const qsizetype low = std::min(from, to);
    const qsizetype high = std::max(from, to);
    // The rows between the old place and the target each move one place towards the gap: from 1 to
    // 3, rows 2 and 3 go one back; from 3 to 1, rows 1 and 2 go one forward.
    for (qsizetype i = low; i <= high; ++i) {
        if (i == from)
            continue;
        const int direction = from < i ? -1 : 1;
        wanted.insert(keyAt(i), displacedRect(i, direction, from).topLeft() - restRect(i).topLeft());
    }
    if (wanted == m_to) {
        placeRows();
        return;
    }
    m_to = wanted;
    // Starts from the offsets now shown, so a change of target halfway does not make rows jump.
    m_from = m_shown;
    if (m_room)
        m_room->stop();
    // Rows of the old and the new set take part; a key missing in one of them counts there as no
    // offset.
    QSet<QString> keys(m_from.keyBegin(), m_from.keyEnd());
    for (auto it = m_to.cbegin(); it != m_to.cend(); ++it)
        keys.insert(it.key());
    m_room = motion::animate(this, s_roomMilliseconds, 0, 1, QEasingCurve::OutCubic, [this, keys](double t) {
        for (const QString &key : keys) {
            const QPointF a = m_from.value(key);
            const QPointF b = m_to.value(key);
            const QPoint now = (a + (b - a) * t).toPoint();
            if (now.isNull())
                m_shown.remove(key);
            else
                m_shown.insert(key, now);
        }
        placeRows();
    });
}

void Reorderer::placeRows()
{
    // Moving a widget may cause a layout that leads back here through reapply; the flag stops that
    // loop.
    if (m_placing)
        return;
    m_placing = true;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        const qsizetype index = indexOfKey(it.key());
        if (index < 0)
            continue;
        if (QWidget *widget = widgetAt(index))
            widget->move(restRect(index).topLeft() + it.value());
    }
    const qsizetype from = dragIndex();
    // The dragged row has no entry in m_shown, and a layout may put it back at its rest place, so
    // it is parked at each call.
    if (from >= 0) {
        if (QWidget *widget = widgetAt(from))
            widget->move(s_parked, s_parked);
    }
    m_placing = false;
}

// Runs after a layout, which may have put rows back at rest, to restore what the drag shows.
void Reorderer::reapply()
{
    if (m_placing)
        return;
    if (!isDragging()) {
        return;
    }
    if (dragIndex() < 0) {
        cancel();
        return;
    }
    // The rows may have changed under the drag: where it lands and who makes room follow.
    m_target = targetAt(QRectF(m_proxy->geometry()).center(), dragIndex());
    animateRoom();
    // animateRoom may only have started an animation; the rows need their present offsets now,
    // before its first step.
    placeRows();
}

void Reorderer::finish(bool drop)
{
    // Read before the state is cleared; the signals go out last, when that state is already empty
    // for their slots.
    const qsizetype from = dragIndex();
    const qsizetype to = m_target;
    const QString key = m_key;
    m_scrollTimer->stop();
    m_holdTimer->stop();
    if (m_room)
        m_room->stop();
    if (m_lift)
        m_lift->deleteLater();
    if (m_proxy) {
        m_proxy->hide();
        m_proxy->deleteLater();
    }
    m_proxy = nullptr;
    // Everything back at rest; a drop's new order arrives with the owner's next items.
    QSet<QString> moved(m_shown.keyBegin(), m_shown.keyEnd());
    // The dragged row is not in m_shown, yet it has to come back from where it was parked.
    moved.insert(key);
    m_shown.clear();
    m_from.clear();
    m_to.clear();
    m_key.clear();
    m_target = -1;
    for (const QString &each : std::as_const(moved)) {
        const qsizetype index = indexOfKey(each);
        if (index < 0)
            continue;
        if (QWidget *widget = widgetAt(index))
            widget->move(restRect(index).topLeft());
    }
    keepAlive(key, false);
    // A cancelled drag, a row that has gone and a drop on the old place give no reordered, only
    // reorderEnded.
    if (drop && from >= 0 && to >= 0 && to != from)
        Q_EMIT reordered(from, listDropIndex(from, to));
    Q_EMIT reorderEnded();
}

void Reorderer::cancel()
{
    m_holdTimer->stop();
    if (isDragging())
        finish(false);
}

void Reorderer::autoScrollTick()
{
    if (!isDragging()) {
        m_scrollTimer->stop();
        return;
    }
    QAbstractScrollArea *area = scroller();
    if (!area)
        return;
    QWidget *view = area->viewport();
    const int y = view->mapFromGlobal(m_pointer).y();
    // 48 pixels in a viewport 400 high, 30 in one 120 high; at least 1, as it is divided by below.
    const int zone = std::max(1, std::min(s_edgeZone, view->height() / 4));
    // From -1 at or above the top edge to 1 at or below the bottom edge: y 36 in a zone of 48
    // gives -0.25.
    double depth = 0;
    if (y < zone)
        depth = -std::min(1.0, double(zone - y) / zone);
    else if (y > view->height() - zone)
        depth = std::min(1.0, double(y - (view->height() - zone)) / zone);
    if (depth == 0)
        return;
    // At a speed of 50 and full depth this is 50 * 16 / 100 = 8 pixels a tick; at -0.25 it is -2.
    const double perFrame = m_options.autoScrollSpeed * s_frameMilliseconds / 100.0 * depth;
    // At least one pixel, or a small depth would round to 0 and not scroll.
    const int step = perFrame < 0 ? std::min(-1, int(std::lround(perFrame))) : std::max(1, int(std::lround(perFrame)));
    QScrollBar *bar = area->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + step);
    // The rows moved under a still pointer, so the target is looked up again. At the end of the
    // scroll range the value stays the same and nothing is done.
    if (bar->value() != before)
        moveProxy(m_pointer);
}

bool Reorderer::keyboardMove(QWidget *focus, int delta)
{
    const qsizetype index = rowIndexOf(focus);
    if (index < 0 || index >= participating())
        return false;
    if (m_options.canStartDrag && !m_options.canStartDrag(index))
        return false;
    const qsizetype target = index + delta;
    // At either end the keys are still consumed, but nothing is reported.
    if (target < 0 || target >= participating())
        return true;
    const QString key = keyAt(index);
    Q_EMIT reorderStarted(index);
    Q_EMIT reordered(index, listDropIndex(index, target));
    Q_EMIT reorderEnded();
    // The row keeps its widget (and the focus); show it at its new place once the owner moved it.
    QTimer::singleShot(0, this, [this, key] { reveal(key); });
    return true;
}

// --- ReorderableList.

ReorderableList::ReorderableList(KeyedList *list, ReorderOptions options)
    : Reorderer(list->viewport(), std::move(options), list)
    , m_list(list)
{
    connect(list, &KeyedList::laidOut, this, &ReorderableList::reapply);
}

qsizetype ReorderableList::rowCount() const
{
    return m_list ? m_list->items().size() : 0;
}

QString ReorderableList::keyAt(qsizetype index) const
{
    return m_list && index >= 0 && index < m_list->items().size() ? m_list->items()[index].key : QString();
}

qsizetype ReorderableList::indexOfKey(const QString &key) const
{
    return m_list && !key.isEmpty() ? m_list->indexOf(key) : -1;
}

QWidget *ReorderableList::widgetAt(qsizetype index) const
{
    return m_list ? m_list->widgetFor(keyAt(index)) : nullptr;
}

qsizetype ReorderableList::indexOfWidget(QWidget *row) const
{
    if (!m_list)
        return -1;
    // A row at rest sits on its own rect; a displaced one is only ever the dragged drag's.
    const QString key = m_list->keyAt(row->geometry().center());
    if (!key.isEmpty() && m_list->widgetFor(key) == row)
        return m_list->indexOf(key);
    // A row away from its own rectangle is missed by the lookup above and found by comparing
    // widgets.
    for (const KeyedItem &item : m_list->items()) {
        if (m_list->widgetFor(item.key) == row)
            return m_list->indexOf(item.key);
    }
    return -1;
}

QRect ReorderableList::restRect(qsizetype index) const
{
    return m_list ? m_list->itemRect(keyAt(index)) : QRect();
}

int ReorderableList::pitchOf(qsizetype from) const
{
    const QRect rest = restRect(from);
    // Top to top, so the spacing is included; the last row has no next one and takes 8 as its
    // spacing.
    if (from + 1 < rowCount())
        return restRect(from + 1).top() - rest.top();
    return rest.height() + 8;
}

qsizetype ReorderableList::targetAt(QPointF point, qsizetype from) const
{
    // With the dragged row taken out, the gap passes another row once the proxy's centre is past
    // the point where the gap's centre would be halfway between the two places.
    const qsizetype count = participating();
    const int pitch = pitchOf(from);
    const int height = restRect(from).height();
    const int spacing = pitch - height;
    qsizetype before = 0;
    // Rows 60 high with a pitch of 68, dragged from 0: row 1 counts as at 68 - 68 = 0 and is
    // passed beyond 0 + (60 + 60 + 8) / 2 = 64. The proxy's centre starts at 30, so it has to move
    // 34, half a pitch.
    for (qsizetype i = 0; i < count; ++i) {
        if (i == from)
            continue;
        const QRect rect = restRect(i);
        const double top = i > from ? rect.top() - pitch : rect.top();
        if (point.y() <= top + (rect.height() + height + spacing) / 2.0)
            break;
        ++before;
    }
    // before counts the other rows ahead of the gap, which is the row's new index in the list
    // without its old place.
    return std::min(before, std::max<qsizetype>(0, count - 1));
}

QRect ReorderableList::displacedRect(qsizetype index, int direction, qsizetype from) const
{
    // The dragged row's pitch, not this row's own: that is the room the dragged one leaves.
    return restRect(index).translated(0, direction * pitchOf(from));
}

QRect ReorderableList::gapRect(qsizetype from, qsizetype to) const
{
    const QRect rest = restRect(from);
    if (to == from)
        return rest;
    const QRect at = restRect(to);
    // Lower edges line up when moving down, as rows may differ in height. bottom() is the last
    // pixel, hence the 1: a row at 136, 100 high, ends at 236, and a gap of 60 starts at 176.
    if (to > from)
        return QRect(at.left(), at.bottom() + 1 - rest.height(), at.width(), rest.height());
    return QRect(at.left(), at.top(), at.width(), rest.height());
}

QAbstractScrollArea *ReorderableList::scroller() const
{
    return m_list;
}

void ReorderableList::keepAlive(const QString &key, bool keep)
{
    if (m_list && !key.isEmpty())
        m_list->keepAlive(key, keep);
}

void ReorderableList::reveal(const QString &key)
{
    if (m_list && m_list->indexOf(key) >= 0)
        m_list->scrollToKey(key);
}

// --- ReorderableGrid.

class ReorderableGrid::Drag final : public Reorderer
{
public:
    Drag(ReorderableGrid *grid, ReorderOptions options)
        : Reorderer(grid, std::move(options), grid)
        , m_grid(grid)
    {}

    using Reorderer::reapply;

protected:
    qsizetype rowCount() const override { return m_grid->m_cells.size(); }
    QString keyAt(qsizetype index) const override
    {
        return index >= 0 && index < rowCount() ? m_grid->m_cells[index].key : QString();
    }
    qsizetype indexOfKey(const QString &key) const override
    {
        for (qsizetype i = 0; i < rowCount(); ++i) {
            if (m_grid->m_cells[i].key == key)
                return i;
        }
        return -1;
    }
    QWidget *widgetAt(qsizetype index) const override
    {
        return index >= 0 && index < rowCount() ? m_grid->m_cells[index].widget : nullptr;
    }
    qsizetype indexOfWidget(QWidget *row) const override
    {
        for (qsizetype i = 0; i < rowCount(); ++i) {
            if (m_grid->m_cells[i].widget == row)
                return i;
        }
        return -1;
    }
    QRect restRect(qsizetype index) const override { return m_grid->cellRect(index); }
    qsizetype targetAt(QPointF point, qsizetype) const override
    {
        const qsizetype count = participating();
        if (count == 0)
            return 0;
        // Each cell takes in the spacing after it. With cells of 100 by 50, a spacing of 10 and 3
        // columns, the point (230, 65) is in column 2, row 1, so index 5; with only 5 cells it
        // ends at 4.
        const double cellWidth = m_grid->cellRect(0).width() + m_grid->m_spacing;
        const double cellHeight = m_grid->m_rowHeight + m_grid->m_spacing;
        const qsizetype column =
            std::clamp<qsizetype>(qsizetype(std::floor(point.x() / cellWidth)), 0, m_grid->m_columns - 1);
        const qsizetype row = std::max<qsizetype>(0, qsizetype(std::floor(point.y() / cellHeight)));
        return std::clamp<qsizetype>(row * m_grid->m_columns + column, 0, count - 1);
    }
    QRect displacedRect(qsizetype index, int direction, qsizetype) const override
    {
        // The neighbouring cell, which may be in another row: with 3 columns, index 3 moving back
        // goes to the end of the row above.
        return m_grid->cellRect(index + direction);
    }
    QRect gapRect(qsizetype, qsizetype to) const override { return m_grid->cellRect(to); }
    QAbstractScrollArea *scroller() const override
    {
        for (QWidget *up = m_grid->parentWidget(); up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
                return area;
        }
        return nullptr;
    }
    bool verticalOnly() const override { return false; }

private:
    ReorderableGrid *m_grid;
};

ReorderableGrid::ReorderableGrid(ReorderOptions options, QWidget *parent)
    : QWidget(parent)
    , m_drag(new Drag(this, std::move(options)))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Reorderer *ReorderableGrid::reorderer() const
{
    return m_drag;
}

void ReorderableGrid::setCells(QList<Cell> cells)
{
    // The grid owns the widgets: old ones not in the new list are deleted, before m_cells is
    // replaced. The new widgets must not be null.
    QSet<QWidget *> kept;
    for (const Cell &cell : cells)
        kept.insert(cell.widget);
    for (const Cell &old : std::as_const(m_cells)) {
        if (!kept.contains(old.widget))
            delete old.widget;
    }
    m_cells = std::move(cells);
    for (const Cell &cell : std::as_const(m_cells)) {
        if (cell.widget->parentWidget() != this)
            cell.widget->setParent(this);
        cell.widget->show();
    }
    updateGeometry();
    // Ends in reapply, so a running drag goes on with the new cells or is cancelled if its cell
    // has gone.
    relayout();
}

void ReorderableGrid::setMetrics(int columns, int rowHeight, int spacing)
{
    // At least one column, since cellRect and heightForWidth divide by it.
    m_columns = std::max(1, columns);
    m_rowHeight = std::max(1, rowHeight);
    m_spacing = std::max(0, spacing);
    updateGeometry();
    relayout();
}

QRect ReorderableGrid::cellRect(qsizetype index) const
{
    // 320 wide with 3 columns and a spacing of 10: (320 - 20) / 3 = 100. Pixels left over by the
    // division stay empty at the right.
    const int cellWidth = std::max(0, (width() - (m_columns - 1) * m_spacing) / m_columns);
    const int column = int(index % m_columns);
    const int row = int(index / m_columns);
    return QRect(column * (cellWidth + m_spacing), row * (m_rowHeight + m_spacing), cellWidth, m_rowHeight);
}

int ReorderableGrid::heightForWidth(int) const
{
    // Rounded up: 7 cells in 3 columns give 3 rows, so with rows of 50 and a spacing of 10 the
    // height is 170. The width has no part in it.
    const qsizetype rows = (m_cells.size() + m_columns - 1) / m_columns;
    return rows == 0 ? 0 : int(rows) * m_rowHeight + int(rows - 1) * m_spacing;
}

QSize ReorderableGrid::sizeHint() const
{
    return QSize(m_columns * 120, heightForWidth(width()));
}

void ReorderableGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ReorderableGrid::relayout()
{
    // Puts the dragged cell back at rest too; reapply then parks it again and moves the others
    // aside.
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        m_cells[i].widget->setGeometry(cellRect(i));
    m_drag->reapply();
}

} // namespace vellora
