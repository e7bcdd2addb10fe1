#pragma once

#include "app/root_actions.h"

#include <QString>

#include <functional>

namespace vellora {

class VelloraApp;

// Pushes the about page over the running root (the drawer's "About", the settings hub).
std::function<void(ActionContext)> aboutPageOpener(VelloraApp &root);

// Opens a page of the maker's site (a title, an address) through the root's browser, with the
// fallback page where none starts.
std::function<void(QWidget *from, const QString &title, const QString &url)> webPageOpener(VelloraApp &root);

} // namespace vellora
