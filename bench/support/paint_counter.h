#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace vellora::bench {

// Counts paint events anywhere in the program (installed on the application).
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Turns the event loop until something was painted (a page follows a change one turn later);
// answers the paints of those turns.
inline int runUntilPainted(PaintCounter &counter)
{
    const int before = counter.paints;
    for (int turn = 0; turn < 50 && counter.paints == before; ++turn)
        QCoreApplication::processEvents();
    return counter.paints - before;
}

} // namespace vellora::bench
