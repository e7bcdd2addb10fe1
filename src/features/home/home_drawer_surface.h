#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace vellora {

// Turns horizontal mouse drags on a widget into the drawer's drag (start, moves by dx, end with
// the speed in pixels per second). As a surface of its own it is the edge strip (invisible) or the
// scrim (black at an opacity); attached to another widget with watch(), it reads that widget's drags.
class HomeDrawerSurface final : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void()> dragStart{};
        std::function<void(double dx)> dragUpdate{};
        std::function<void(double velocity)> dragEnd{};
        // A press and release without a drag, at a position in this surface.
        std::function<void(QPoint at)> tap{};
    };

    HomeDrawerSurface(Callbacks callbacks, QWidget *parent = nullptr);

    // 0 draws nothing; the scrim paints black at this opacity.
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Reads the drags of `other` too (presses on it that nothing inside took).
    void watch(QWidget *other);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(QPointF global);
    void move(QPointF global);
    void release(QPointF global, QPoint local);

    Callbacks m_callbacks;
    double m_opacity = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QPointF m_lastAt;
    // The last moves, for the speed at the end.
    QPointF m_sampleAt;
    qint64 m_sampleMs = 0;
    double m_velocity = 0;
    QElapsedTimer m_clock;
};

} // namespace vellora
