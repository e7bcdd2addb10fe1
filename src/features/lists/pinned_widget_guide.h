#pragma once

#include "app/root_services.h"

#include <QCoroTask>

#include <QString>

class QWidget;

namespace vellora {

class ListCatalogue;

// The one-time guide after pinning a list: a short sheet with a drag handle, its title, where the
// pinned list shows on this desktop (the system tray; without one, that it shows nowhere and the
// list's link, to copy) and "Got it". Completes when it closes, however it closes.
QCoro::Task<void> showPinnedWidgetGuide(QWidget *from, bool chinese, PinnedListPlace place, QString pinId);

// Pins `pinId`, or unpins it when it is the pinned list. The first accepted pin shows the guide
// for `place`, and the guide is marked as seen when it closes (while `from` still exists). A
// refused pin (a private or unknown list) shows nothing.
QCoro::Task<void> togglePinnedListFrom(QWidget *from, ListCatalogue *settings, QString pinId, bool chinese,
                                       PinnedListPlace place);

} // namespace vellora
