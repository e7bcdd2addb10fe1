#pragma once

// What the log viewer and its round cards share.
#include "ui/theme_manager.h"

#include <QLabel>

namespace vellora::nimbo_log {

// A wrapping plain-text label of `size` pixels, muted when asked.
inline QLabel *plainLabel(const QString &name, double size, bool muted)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(fontOfSize(label->font(), size));
    if (muted)
        setStyleRole(label, StyleRole::muted);
    return label;
}

} // namespace vellora::nimbo_log
