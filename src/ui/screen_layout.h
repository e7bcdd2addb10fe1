#pragma once

#include <QMargins>
#include <QSize>

class QScrollArea;
class QWidget;

// How screens sit in the window: the split rule, the centred column of wide pages, the padding
// inside full-screen sheets. Lengths are logical pixels; "the window" is the navigator's area
// (the main window's content), found from any widget inside it.
namespace vellora {

// From this width the home page shows the lists and the open list side by side.
inline constexpr int listDetailSplitMinWidth = 600;
// From this width a full-screen sheet that asks for it becomes a centred card.
inline constexpr int wideSheetCardMinWidth = 720;

// The size of the window `inside` belongs to (its navigator's area; else its top-level window).
QSize windowSizeOf(const QWidget *inside);

// Safe-area insets of the device. A desktop window has none: always zero.
QMargins resolveDeviceInsets(const QWidget *inside);
// A landscape window (wider than tall) with a top inset above 36 gets a top inset of 24.
QMargins landscapeAwarePadding(QSize window, QMargins insets);

bool useListDetailSplitLayout(int width);
bool useListDetailSplitLayout(const QWidget *inside);
// The lists pane of the split: min(clamp(0.38 w, 300, 380) + left inset, 0.55 w, w - 320),
// clamped to 0..w.
double listDetailLeftPaneWidth(double width, double leftInset = 0);
int listDetailLeftPaneWidth(const QWidget *inside);

// Insets of a settings-style page: max((w - 720) / 2, 16) at the sides, `vertical` above and
// below, so the content column is at most 720 wide and centred.
QMargins widePageContentPadding(int width, int vertical = 16);
QMargins widePageContentPadding(const QWidget *inside, int vertical = 16);

// Insets of the content of a full-screen sheet: the device insets plus 20 at the sides, 12 on top
// and `bottom` below.
QMargins fullscreenSheetContentPadding(const QWidget *inside, int bottom = 12);

// A frameless, vertical-only scroll area over `content` that lets the surface under it show
// through (neither it nor `content` fills its background).
QScrollArea *transparentScrollArea(QWidget *content, QWidget *parent);

} // namespace vellora
