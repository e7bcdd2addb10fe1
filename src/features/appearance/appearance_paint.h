#pragma once

#include "core/argb.h"

#include <QAbstractButton>
#include <QColor>
#include <QKeyEvent>

namespace vellora {

// A palette colour for QPainter, its alpha scaled by `opacity`.
inline QColor paintColor(Argb color, double opacity = 1)
{
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(c.alphaF() * static_cast<float>(opacity));
    return c;
}

// Enter and Return press a painted button as Space does; true when the key was taken.
inline bool clickOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    button->click();
    return true;
}

} // namespace vellora
