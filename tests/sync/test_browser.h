#pragma once

#include "support/fake_url_opener.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vellora::test {

// Plays the user's browser at the identity provider: follows its redirect back to the app.
struct TestBrowser
{
    TestBrowser()
    {
        opener.onOpen = [this](const QUrl &url) {
            QNetworkReply *reply = network.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
    }

    FakeUrlOpener opener;
    QNetworkAccessManager network;
};

} // namespace vellora::test
