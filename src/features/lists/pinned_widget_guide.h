#pragma once

#include <QCoroTask>

#include <QString>

class QWidget;

namespace vellora {

class SettingsController;

// The one-time guide after pinning a list to the home-screen widget: a short sheet with a drag
// handle, its title, the steps and "Got it". Completes when it closes, however it closes.
QCoro::Task<void> showPinnedWidgetGuide(QWidget *from, bool chinese);

// Pins `pinId` to the widget, or unpins it when it is the pinned list. The first accepted pin
// shows the guide, and the guide is marked as seen when it closes (while `from` still exists).
// A refused pin (a private or unknown list) shows nothing.
QCoro::Task<void> togglePinnedListFrom(QWidget *from, SettingsController *settings, QString pinId, bool chinese);

} // namespace vellora
