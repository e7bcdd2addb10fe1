#pragma once

// What the list page and its section headers share.
#include "ui/theme_manager.h"

#include <QFont>
#include <QLabel>

namespace vellora::todo_list {

inline QLabel *plainLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

inline QFont sizedFont(const QWidget *widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = fontOfSize(widget->font(), pixels);
    font.setWeight(weight);
    return font;
}

} // namespace vellora::todo_list
