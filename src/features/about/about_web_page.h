#pragma once

#include "ui/route.h"

#include <QString>

class QLabel;
class QPushButton;

namespace vellora {

class AppBar;
class IconButton;
class LocalizationScope;
class UrlOpener;

// How the maker's web pages are opened: the default browser, and the language of the screens.
struct WebPageServices
{
    UrlOpener *browser = nullptr;
    const LocalizationScope *localization = nullptr;
};

// Opens one of the maker's pages (a title and an address) in the default browser, pushing nothing.
// Where no browser starts it pushes an AboutWebPage that says so. The one way the about page, the
// help page and the Nimbo set-up guide open the maker's site.
void openAboutWebPage(QWidget *from, const WebPageServices &services, const QString &title, const QString &url);

// The page shown when a page of the maker's site could not be opened in the browser
// ("about-web-page"): its title, an "Open in Browser" action in the bar, the failure message with
// the same action as a button, and the address as selectable text to copy. There is no web view
// inside the app; a later attempt that reaches the browser closes this page.
class AboutWebPage final : public Page
{
    Q_OBJECT

public:
    AboutWebPage(QString title, QString url, WebPageServices services, QWidget *parent = nullptr);

    const QString &url() const { return m_url; }

    // Asks the browser again; true when it opened the page.
    bool openExternally();

private:
    void retranslate();

    QString m_title;
    QString m_url;
    WebPageServices m_services;
    AppBar *m_appBar;
    IconButton *m_openAction;
    QLabel *m_message;
    QPushButton *m_openButton;
    QLabel *m_address;
};

} // namespace vellora
