#pragma once

// Screen readers see a to-do card as a list item named by its title, described by its meta line
// and pressed to open it, with one child per part (complete button, reminder mark, Nimbo badge,
// Worker tag, new badge, menu button, subtask check boxes) that they can find and press.
namespace vellora {

// Registers the card's accessibility with Qt (once; later calls do nothing).
void installTodoCardAccessibility();

} // namespace vellora
