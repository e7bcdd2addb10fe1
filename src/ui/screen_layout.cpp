/*
 * Works out sizes and paddings that depend on the window. The overloads that take a widget look up
 * its window with windowSizeOf() and pass plain numbers to the others. Device insets go through
 * landscapeAwarePadding() before they widen a pane or sheet.
 */
#include "ui/screen_layout.h"

#include "ui/navigator.h"

#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace vellora {

QSize windowSizeOf(const QWidget *inside)
{
    // A default QSize is -1 by -1, so a null widget gets no split and a left pane of 0.
    if (!inside)
        return {};
    if (const Navigator *navigator = Navigator::of(inside))
        return navigator->size();
    return inside->window()->size();
}

QMargins resolveDeviceInsets(const QWidget *)
{
    return {};
}

QMargins landscapeAwarePadding(QSize window, QMargins insets)
{
    if (window.width() > window.height() && insets.top() > 36)
        insets.setTop(24);
    return insets;
}

bool useListDetailSplitLayout(int width)
{
    return width >= listDetailSplitMinWidth;
}

bool useListDetailSplitLayout(const QWidget *inside)
{
    return useListDetailSplitLayout(windowSizeOf(inside).width());
}

double listDetailLeftPaneWidth(double width, double leftInset)
{
    const double preferred = std::clamp(0.38 * width, 300.0, 380.0) + leftInset;
    // Leaves the right pane 320 where that fits: width 600 without inset gives min(300, 330, 280)
    // = 280, width 1000 gives 380.
    const double result = std::min({preferred, 0.55 * width, width - 320});
    // Below a width of 320 the result was negative; std::clamp also needs its upper bound not
    // below the lower.
    return std::clamp(result, 0.0, std::max(width, 0.0));
}

int listDetailLeftPaneWidth(const QWidget *inside)
{
    const QSize window = windowSizeOf(inside);
    const QMargins insets = landscapeAwarePadding(window, resolveDeviceInsets(inside));
    return static_cast<int>(listDetailLeftPaneWidth(window.width(), insets.left()));
}

QMargins widePageContentPadding(int width, int vertical)
{
    // Width 1000 gives 140 a side; 740 would give 10, so the minimum of 16 applies.
    const int side = std::max((width - 720) / 2, 16);
    return {side, vertical, side, vertical};
}

QMargins widePageContentPadding(const QWidget *inside, int vertical)
{
    return widePageContentPadding(windowSizeOf(inside).width(), vertical);
}

QMargins fullscreenSheetContentPadding(const QWidget *inside, int bottom)
{
    const QMargins insets = landscapeAwarePadding(windowSizeOf(inside), resolveDeviceInsets(inside));
    return {insets.left() + 20, insets.top() + 12, insets.right() + 20, insets.bottom() + bottom};
}

QScrollArea *transparentScrollArea(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

} // namespace vellora
