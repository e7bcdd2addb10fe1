#pragma once

#include <QLoggingCategory>
#include <QStringList>

class QWidget;

// The texts a page shows, at debug level ("vellora.screen.debug=true"): how a test or a developer
// sees what the running program put on screen.
Q_DECLARE_LOGGING_CATEGORY(lcScreen)

namespace vellora {

// What a reader of the screen gets from a page, in widget order: the texts of its labels and
// buttons (an icon button by its accessible name) and the accessible names of other controls,
// each with its white space simplified; hidden widgets and icon glyphs are left out.
QStringList visibleTexts(const QWidget *page);

// Writes the page's visible texts to the "vellora.screen" log at debug level, as
// "<objectName>: <text> | <text> | ...". Nothing is gathered while that level is off.
void logVisibleTexts(const QWidget *page);

} // namespace vellora
