#pragma once

#include "features/editor/todo_editor_sheet.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace vellora {

class VelloraApp;

// What every opener of the editor takes from the root: the to-do and settings controllers, the
// clock, the language, the system clipboard, the reminder permission (through the shared reminder
// service, then the "Todo reminders" switch turned on) and the window's appear gate. The gate's calls do nothing
// once the root has gone. The opener adds the to-do, the lists and its own operations.
TodoEditorSheetArgs todoEditorArgs(VelloraApp &root);

// Opens the editor over `from`'s navigator, as a centred card on wide windows when asked; the saved
// to-do, none when it was closed without saving (or `from` has no navigator).
QCoro::Task<std::optional<Todo>> openTodoEditorSheet(QWidget *from, TodoEditorSheetArgs args, bool cardOnWideScreen);

} // namespace vellora
