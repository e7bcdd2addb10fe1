#pragma once

#include <QWidget>

#include <functional>

namespace vellora {

// The strip between the log viewer's panes ("nimbo-logs-splitter"): a drag (or Left/Right on it)
// moves the boundary by the reported distance.
class NimboLogPaneSplitter final : public QWidget
{
public:
    NimboLogPaneSplitter(std::function<void(int)> onDrag, const QString &accessibleName);

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void(int)> m_onDrag;
    bool m_hover = false;
    bool m_dragging = false;
    int m_lastX = 0;
};

} // namespace vellora
