#pragma once

#include <QUrl>

namespace vellora {

// Opens an address in the user's default browser. Handed in by the root (the desktop's URL
// handler) and faked in tests, which play the browser's part themselves.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // False when no browser could be asked to open it.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace vellora
