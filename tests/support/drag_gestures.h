#pragma once

#include <QPoint>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace vellora::test {

// A press goes to the widget under the point and the release to that same widget (the press's
// implicit grab), as a real click's would.
inline QPointer<QWidget> &pressedWidget()
{
    static QPointer<QWidget> pressed;
    return pressed;
}

inline void pressAt(QWidget *view, QPoint point)
{
    QWidget *target = view->childAt(point);
    if (!target)
        target = view;
    pressedWidget() = target;
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(view, point));
}

inline void releaseAt(QWidget *view, QPoint point)
{
    QWidget *target = pressedWidget() ? pressedWidget().data() : view;
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(view, point));
}

} // namespace vellora::test
