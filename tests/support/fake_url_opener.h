#pragma once

#include "core/url_opener.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace vellora::test {

// A browser for tests: notes every address it is asked to open and hands it to `onOpen`, which
// plays the user's part; `opens` false is a desktop without a browser.
class FakeUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        if (!opens)
            return false;
        if (onOpen)
            onOpen(url);
        return true;
    }

    QList<QUrl> opened;
    bool opens = true;
    std::function<void(const QUrl &)> onOpen;
};

} // namespace vellora::test
