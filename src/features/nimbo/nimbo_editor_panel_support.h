#pragma once

#include "core/palette.h"
#include "features/editor/todo_editor_sheet.h"

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace vellora::nimbo_panel {

// What the hand-off panel's widgets and handlers share.

// The hand-off's warm yellow: the palette's warning colour washed over the card surface, so the
// ink stays readable on it in light and night schemes; the stronger one is the warning itself.
Argb warmFill(const AppPalette &palette);
QColor qc(Argb color);
bool chineseOf(const TodoEditorSheet &sheet);
QString nimboNameFor(const TodoEditorSheet &sheet);
// The to-do a handler works on: the live one, else the one the editor was opened with.
std::optional<Todo> targetOf(const TodoEditorSheet &sheet);
QLabel *plainLabel(QWidget *parent, const QString &name = {});

} // namespace vellora::nimbo_panel
