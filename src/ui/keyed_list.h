#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <vector>

namespace vellora {

// One row of a KeyedList, named by a key that stays the same for the thing it shows (a to-do id,
// "group:" + a group id for a header).
struct KeyedItem
{
    QString key = {};
    // What kind of row it is (a group header, a card, the "new list" row); the delegate builds by it.
    int type = 0;
    // The widget is brought up to date when this changes (a to-do's update time, a content hash).
    quint64 revision = 0;
    // Space above the row; -1 takes the list's spacing. A group header asks for more.
    int gapBefore = -1;
};

// How a KeyedList builds and updates the widgets of its rows.
struct KeyedListDelegate
{
    // The widget of a row (the list parents and places it; its width follows the list, its height
    // is its heightForWidth or size hint).
    std::function<QWidget *(const KeyedItem &item)> create = {};
    // Brings a row's existing widget up to date after its revision changed. Without it such a
    // widget is built anew.
    std::function<void(QWidget *widget, const KeyedItem &item)> update = {};
    // The height a row that was never built is expected to have at a width. Without it: the
    // height last measured for a row of the same type, else 48.
    std::function<int(const KeyedItem &item, int width)> estimateHeight = {};
};

// A vertical list for screens with many rows. Rows are kept per key: setItems() with the new
// order updates the widgets whose revision changed in place, moves the others and drops those
// whose key is gone, so a widget keeps its identity (and its focus, open menu and own state)
// across background notifications. Widgets exist only for the rows on screen plus a margin; the
// others are built when they scroll into view. The scroll position holds on to the first row in
// view, so rows inserted or grown above it do not move what the user reads (at the very top the
// list stays at the top). A row with the focus, or kept by keepAlive() (a drag), is not dropped
// while it scrolls out of view.
class KeyedList final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit KeyedList(KeyedListDelegate delegate, QWidget *parent = nullptr);
    ~KeyedList() override;

    void setItems(QList<KeyedItem> items);
    const QList<KeyedItem> &items() const { return m_items; }
    qsizetype indexOf(const QString &key) const { return m_index.value(key, -1); }

    // The widget of a row while it exists, else null.
    QWidget *widgetFor(const QString &key) const;
    qsizetype createdCount() const { return m_created.size(); }

    // Updates the widget of `key` now even though its revision did not change.
    void refresh(const QString &key);
    // Scrolls as little as needed to show the whole row (its top when it is taller than the view).
    void scrollToKey(const QString &key);
    int scrollOffset() const;
    void setScrollOffset(int offset);

    // Where a row is (or is expected to be), in viewport coordinates; empty for an unknown key.
    QRect itemRect(const QString &key) const;
    // The key of the row under a viewport point, or empty.
    QString keyAt(QPoint viewportPoint) const;
    // Keeps a row's widget while it is out of view (a drag in progress).
    void keepAlive(const QString &key, bool keep);

    void setSpacing(int spacing);
    void setContentPadding(QMargins padding);
    // The rows' column is at most this wide and centred (0: the full width).
    void setMaxContentWidth(int width);
    // Rows this far outside the view are built ahead (default: half a view, at least 200).
    void setBuildMargin(int pixels) { m_buildMargin = pixels; }

Q_SIGNALS:
    // After every pass that built, moved or dropped row widgets.
    void laidOut();

protected:
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        quint64 revision = 0;
        int type = 0;
    };

    void relayout();
    void scheduleRelayout();
    void rebuildTops();
    int estimate(const KeyedItem &item, int width) const;
    int measure(QWidget *widget, int width) const;
    int contentWidth() const;
    int contentLeft() const;
    int totalHeight() const;
    qsizetype indexAtOffset(int y) const;
    void dropWidget(const QString &key);
    bool mustKeep(const QString &key, const Entry &entry) const;
    void syncScrollBar(int offset);
    void syncTabOrder();

    KeyedListDelegate m_delegate;
    QList<KeyedItem> m_items;
    QHash<QString, qsizetype> m_index;
    std::vector<int> m_heights;
    std::vector<int> m_tops;
    QHash<QString, int> m_measured;
    QHash<int, int> m_typeHeight;
    QHash<QString, Entry> m_created;
    QSet<QString> m_kept;
    QList<QPointer<QWidget>> m_tabOrder;
    int m_spacing = 8;
    QMargins m_padding;
    int m_maxContentWidth = 0;
    int m_buildMargin = -1;
    int m_lastWidth = -1;
    bool m_inLayout = false;
    bool m_layoutQueued = false;
    bool m_settingScroll = false;
};

} // namespace vellora
