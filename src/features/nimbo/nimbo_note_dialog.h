#pragma once

#include <QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace vellora {

// Gives a free-text field of the Nimbo screens its look: filled with the card surface, a rounded
// outline that turns to the soft accent with focus, the hint in the ink at 40 %, 15 px text and
// no character counter.
void applyFreeTextInputStyle(QWidget *field);

// Asks for one free-text note over `from`: the title, the description (by default that the run
// goes on and the Worker picks the note up), and the note field ("nimbo-steer-field"), focused.
// "确定" / "OK" gives the text exactly as typed, blanks and all; "取消" / "Cancel", Esc and a tap
// outside give none. The dialog sends nothing: callers trim the text and ignore an empty one.
QCoro::Task<std::optional<QString>> showNimboNoteDialog(QWidget *from, QString title,
                                                        std::optional<QString> description = std::nullopt);

} // namespace vellora
