/*
 * Hands the address to Qt; true does not mean it loaded.
 */
#include "platform/desktop_url_opener.h"

#include <QDesktopServices>

namespace vellora {

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace vellora
