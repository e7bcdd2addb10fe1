#pragma once

#include "core/url_opener.h"

namespace vellora {

// Opens addresses with the desktop's default handler (xdg-open and the like).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace vellora
