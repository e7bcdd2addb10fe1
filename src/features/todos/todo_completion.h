#pragma once

#include "core/palette.h"

#include <QColor>
#include <QWidget>

#include <array>

class QPainter;

// The small moving parts of a to-do row: the completion and appear timelines, the painted ring
// with its fill and check, the confetti, the "new" badge and the Nimbo badge.
namespace vellora {

inline constexpr int kTodoCompletionMilliseconds = 400;
inline constexpr int kTodoAppearMilliseconds = 360;

// The complete button's and the card's values at a point t (0 to 1) of the 400 ms completion run.
struct TodoCompletionFrame
{
    double fill = 0;
    double check = 0;
    double confetti = 0;
    // The button's scale: 1 → 1.35 → 1.
    double pop = 1;
    // The card's scale: 1 → 1.04 → 1.
    double cardPop = 1;
};
TodoCompletionFrame todoCompletionFrameAt(double t);

// The card's opacity and downward offset at a point t (0 to 1) of the 360 ms appearance.
struct TodoAppearFrame
{
    double opacity = 1;
    double slide = 0;
};
TodoAppearFrame todoAppearFrameAt(double t);

// The ring (radius min(w, h) / 2 - 1.5, stroked 2), the fill growing from the centre and the check
// mark drawn from its start for `check` of its length, in `box`.
void paintTodoCompletion(QPainter &painter, const QRectF &box, double fill, double check, const QColor &ringColor,
                         const QColor &fillColor, const QColor &checkColor);

// The ten particles thrown out of the 32 × 32 box at `topLeft`; nothing at progress 0 or less.
void paintTodoCompletionConfetti(QPainter &painter, QPointF topLeft, double progress,
                                 const std::array<QColor, 5> &colors);
// Highlight, accent, then three further colours of the palette.
std::array<QColor, 5> todoConfettiColors(const AppPalette &palette);

// The "new" tab: its size, and the tab drawn with its top-right corner at `topRight`.
QSizeF todoNewBadgeSize();
void paintTodoNewBadge(QPainter &painter, QPointF topRight, const AppPalette &palette);

// The Nimbo task badge: a small fox face filling `box`.
void paintNimboTaskBadge(QPainter &painter, const QRectF &box);

// A plain ring (no fill, no check), 24 × 24 whatever size it is given: the template picker puts one
// before each row.
class TodoCompletionRing final : public QWidget
{
    Q_OBJECT

public:
    // `size` is taken and not read: the ring is always 24 × 24.
    TodoCompletionRing(int size, QColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace vellora
