/*
 * Arranges items in rows that wrap at the available width. The measuring and the placing share
 * arrange(), so the height reported by heightForWidth matches the rows setGeometry then makes.
 * Changes to the items or spacings call invalidate(), which makes Qt ask for the sizes again.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace vellora {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns the QLayoutItem objects; widgets they stand for belong to their parent
    // widget.
    qDeleteAll(m_items);
}

void FlowLayout::setSpacings(int horizontal, int vertical)
{
    m_horizontalSpacing = horizontal;
    m_verticalSpacing = vertical;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null outside the range, which tells Qt's own loops over a layout where to
    // stop.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller, and the destructor no longer sees the item.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything; the real height comes from heightForWidth.
    int width = 0;
    int height = 0;
    int visible = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++visible;
    }
    // Gaps lie between visible items only: three of width 50 with spacing 8 need 150 + 16 = 166.
    // The max() keeps an empty row from counting minus one gap.
    width += std::max(0, visible - 1) * m_horizontalSpacing;
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        size.setWidth(std::min(size.width(), std::max(area.width(), 0)));
        // QRect::right() is the last pixel inside, hence the + 1. With width 100 and spacing 8,
        // items of 46 and 46 share a row (54 + 46 = 100), while a second one of 47 wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_horizontalSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // The last row is not yet in y, so its height is added here. Two rows of 30 with spacing 8 and
    // no margins give 38 + 30 = 68.
    return y + rowHeight - rect.y() + margins.bottom();
}

} // namespace vellora
