#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

// Drag reordering for the kit's lists and grids. A press held for the platform's press-and-hold
// interval lifts a row: a proxy with a shadow follows the pointer, the other rows make room with a
// short animation, the view scrolls by itself near its top and bottom edges, Esc puts everything
// back, and the release reports the move. Ctrl+Shift+Up/Down moves a focused row by one place
// through the same report, so reordering does not need a mouse.
//
// Indices follow one convention everywhere (also for the grid): reordered(old, new) counts `new`
// among the rows before the moved one is taken out, so a move downwards reports one more than the
// row's final position (row 0 dropped behind row 1 reports (0, 2)). A drop at the row's own place
// reports nothing.
namespace vellora {

class KeyedList;

// What a proxy decorator is given: the lifted row as it is on screen, its index, and the lift
// animation (0 → 1 over 200 ms; at its end once reduce motion is on).
struct ReorderProxyRequest
{
    QWidget *row = nullptr;
    qsizetype index = -1;
    QVariantAnimation *lift = nullptr;
};

struct ReorderOptions
{
    // Whether a press-and-hold on the row at `index` starts a drag (default: every row). Rows that
    // refuse can still be dropped among.
    std::function<bool(qsizetype index)> canStartDrag{};
    // The rows that take part: rows [0, count) (default: all). Rows below neither move nor take a
    // drop (a list's completed cards under its reorderable section).
    std::function<qsizetype()> reorderableCount{};
    // The lifted widget, parented and placed by the drag (at the row's size). Default: a picture
    // of the row. Wrap own content in a LiftedFrame for the shadow.
    std::function<QWidget *(const ReorderProxyRequest &request)> proxyDecorator{};
    // How fast the view scrolls while the proxy is held at an edge: at the very edge this many
    // pixels per 100 ms, less further in.
    double autoScrollSpeed = 50;
};

// Converts a grid's final position of a moved cell to the list convention of reordered().
inline qsizetype listDropIndex(qsizetype oldIndex, qsizetype finalIndex)
{
    return oldIndex < finalIndex ? finalIndex + 1 : finalIndex;
}

// A frame for a proxy's content: rounded corners (12), a black shadow at 28 % whose elevation runs
// from 1 to 8 with the lift animation (ease in-out).
class LiftedFrame final : public QWidget
{
    Q_OBJECT

public:
    LiftedFrame(QWidget *content, QVariantAnimation *lift, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    double elevation() const { return m_elevation; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setElevation(double elevation);

    QWidget *m_content;
    double m_elevation = 1;
};

// The drag itself, shared by the list and the grid; the geometry comes from them.
class Reorderer : public QObject
{
    Q_OBJECT

public:
    ~Reorderer() override;

    bool isDragging() const { return m_proxy != nullptr; }
    // The row being dragged (its index now, after any background change), -1 when none.
    qsizetype dragIndex() const;
    // Where the dragged row would land now (its final position), -1 when none.
    qsizetype targetIndex() const { return isDragging() ? m_target : -1; }
    QWidget *proxy() const { return m_proxy; }
    // Puts everything back; reports the end but no move.
    void cancel();

    void setOptions(ReorderOptions options) { m_options = std::move(options); }
    const ReorderOptions &options() const { return m_options; }

Q_SIGNALS:
    void reorderStarted(qsizetype index);
    void reordered(qsizetype oldIndex, qsizetype newIndex);
    void reorderEnded();
    // The proxy moved (the pointer moved, or the view scrolled under it): a proxy that samples
    // its position does so here.
    void dragMoved();

protected:
    Reorderer(QWidget *surface, ReorderOptions options, QObject *parent);

    // --- What the list or the grid tells the drag. Rects are in the surface's coordinates.
    virtual qsizetype rowCount() const = 0;
    virtual QString keyAt(qsizetype index) const = 0;
    virtual qsizetype indexOfKey(const QString &key) const = 0;
    virtual QWidget *widgetAt(qsizetype index) const = 0;
    // The index of a row widget (a direct child of the surface), -1 when it is none.
    virtual qsizetype indexOfWidget(QWidget *row) const = 0;
    virtual QRect restRect(qsizetype index) const = 0;
    // The final position of the dragged row `from` when its proxy's centre is at `point`.
    virtual qsizetype targetAt(QPointF point, qsizetype from) const = 0;
    // Where row `index` goes to make room for the dragged row `from`: one place back (-1, the
    // dragged row left from before it) or forward (+1).
    virtual QRect displacedRect(qsizetype index, int direction, qsizetype from) const = 0;
    // The empty place the dragged row `from` would fill at final position `to`.
    virtual QRect gapRect(qsizetype from, qsizetype to) const = 0;
    virtual QAbstractScrollArea *scroller() const = 0;
    // Whether the proxy moves along the rows only (a list) or freely (a grid).
    virtual bool verticalOnly() const = 0;
    virtual void keepAlive(const QString &, bool) {}
    virtual void reveal(const QString &) {}

    // The list or grid laid its rows out again: the drag puts the moved rows back where the drag
    // wants them (and finds its row again after a background change).
    void reapply();
    qsizetype participating() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qsizetype rowIndexOf(QWidget *widget) const;
    void beginHold(qsizetype index, QPoint globalPos, QWidget *pressed);
    void startDrag();
    void moveProxy(QPoint globalPos);
    void retarget();
    void animateRoom();
    void placeRows();
    void finish(bool drop);
    void autoScrollTick();
    bool keyboardMove(QWidget *focus, int delta);

    QPointer<QWidget> m_surface;
    ReorderOptions m_options;
    // The held press before the drag starts.
    QTimer *m_holdTimer;
    QString m_pressKey;
    QPoint m_pressGlobal;
    QPointer<QWidget> m_pressed;
    // The drag.
    QString m_key;
    QPointer<QWidget> m_proxy;
    QPointer<QVariantAnimation> m_lift;
    QPoint m_grabOffset;
    QPoint m_pointer;
    qsizetype m_target = -1;
    QHash<QString, QPoint> m_shown;
    QHash<QString, QPoint> m_from;
    QHash<QString, QPoint> m_to;
    QPointer<QVariantAnimation> m_room;
    QTimer *m_scrollTimer;
    bool m_placing = false;
};

// Drag reordering on a KeyedList: attach one, and connect to reordered(). The rows keep their
// widgets: a background change (setItems) during a drag updates them in place and the drag goes
// on with its row found again by key; it ends without a move only when its row is gone.
class ReorderableList final : public Reorderer
{
    Q_OBJECT

public:
    ReorderableList(KeyedList *list, ReorderOptions options = {});

    KeyedList *list() const { return m_list; }

protected:
    qsizetype rowCount() const override;
    QString keyAt(qsizetype index) const override;
    qsizetype indexOfKey(const QString &key) const override;
    QWidget *widgetAt(qsizetype index) const override;
    qsizetype indexOfWidget(QWidget *row) const override;
    QRect restRect(qsizetype index) const override;
    qsizetype targetAt(QPointF point, qsizetype from) const override;
    QRect displacedRect(qsizetype index, int direction, qsizetype from) const override;
    QRect gapRect(qsizetype from, qsizetype to) const override;
    QAbstractScrollArea *scroller() const override;
    bool verticalOnly() const override { return true; }
    void keepAlive(const QString &key, bool keep) override;
    void reveal(const QString &key) override;

private:
    int pitchOf(qsizetype from) const;

    QPointer<KeyedList> m_list;
};

// A grid of cells with `columns` columns, each cell `rowHeight` high, `spacing` apart, that can be
// reordered by dragging. It does not scroll itself: put it in a scroll area (it auto-scrolls the
// nearest one). Its height follows its width (heightForWidth). The drag reports through
// reorderer(); reordered() uses the list convention like every reorderable (listDropIndex
// converts a final position).
class ReorderableGrid final : public QWidget
{
    Q_OBJECT

public:
    struct Cell
    {
        QString key;
        QWidget *widget = nullptr;
    };

    explicit ReorderableGrid(ReorderOptions options = {}, QWidget *parent = nullptr);

    // The cells in their order; the grid takes the widgets. Widgets of the old cells that are not
    // handed again are deleted.
    void setCells(QList<Cell> cells);
    const QList<Cell> &cells() const { return m_cells; }
    void setMetrics(int columns, int rowHeight, int spacing = 8);
    int columns() const { return m_columns; }
    int rowHeight() const { return m_rowHeight; }
    int spacing() const { return m_spacing; }
    // The cell rect of a position at the grid's current width.
    QRect cellRect(qsizetype index) const;

    Reorderer *reorderer() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Drag;
    void relayout();

    QList<Cell> m_cells;
    int m_columns = 2;
    int m_rowHeight = 100;
    int m_spacing = 8;
    Drag *m_drag;
};

} // namespace vellora
