#pragma once

#include <QEasingCurve>

#include <functional>

class QObject;
class QVariantAnimation;

// Reduce motion, honoured in one place: every animation of the kit runs through animate(), and
// screens start theirs through it too. The root sets the flag from the settings (through
// ThemeManager::setReduceMotion); with it on, an animation jumps to its end state at once.
namespace vellora::motion {

bool reduced();
void setReduced(bool reduced);

// `milliseconds`, or 0 with reduce motion on: for animations a screen drives itself.
int duration(int milliseconds);

// Calls step(v) with v running from `from` to `to` over `milliseconds` along `curve`, then done().
// With reduce motion on (or 0 ms) it calls step(to) and done() before returning and returns null.
// The animation belongs to `owner`: it stops when the owner goes (done is then not called), and a
// caller that stops it (QAbstractAnimation::stop) skips done too.
QVariantAnimation *animate(QObject *owner, int milliseconds, double from, double to, const QEasingCurve &curve,
                           std::function<void(double)> step, std::function<void()> done = {});

} // namespace vellora::motion
