#pragma once

#include <QCoroTask>

class QWidget;

namespace vellora {

class NimboPreferences;

// The dialog that renames the AI supervisor ("nimbo-name-dialog"), over `from`: the stored custom
// name to edit (at most 12 UTF-16 units, with a counter; blank restores the default name), Save
// and Cancel; Enter saves. A name the controller refuses keeps the dialog open with the reason
// under the field. True once a name was stored; false when the dialog was cancelled or dismissed.
QCoro::Task<bool> showNimboNameDialog(QWidget *from, NimboPreferences &settings);

} // namespace vellora
