/*
 * Runs a step callback from one value to another, and keeps one program-wide flag that turns such
 * a run into a jump to its end. animate() reads the flag once, at the start, so changing it leaves
 * running animations alone. duration() applies the same flag to times that callers use themselves.
 */
#include "ui/motion.h"

#include <QVariantAnimation>

#include <memory>

namespace vellora::motion {

namespace {

bool s_reduced = false;

} // namespace

bool reduced()
{
    return s_reduced;
}

void setReduced(bool reduced)
{
    s_reduced = reduced;
}

int duration(int milliseconds)
{
    return s_reduced ? 0 : milliseconds;
}

QVariantAnimation *animate(QObject *owner, int milliseconds, double from, double to, const QEasingCurve &curve,
                           std::function<void(double)> step, std::function<void()> done)
{
    if (s_reduced || milliseconds <= 0 || from == to) {
        step(to);
        if (done)
            done();
        return nullptr;
    }
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(milliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    // Both connections call this one object; copies in each lambda would split the state of a step
    // that keeps any.
    auto shared = std::make_shared<std::function<void(double)>>(std::move(step));
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [shared](const QVariant &value) { (*shared)(value.toDouble()); });
    // The last frame is not always delivered as a value change: land on the end explicitly.
    QObject::connect(animation, &QVariantAnimation::finished, owner, [shared, to, done = std::move(done)] {
        (*shared)(to);
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace vellora::motion
