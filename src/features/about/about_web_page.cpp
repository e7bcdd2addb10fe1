/*
 * Hands an address to the default browser and builds a page only when that fails. The fallback
 * page keeps the title, address and services it was given, so its two buttons can repeat the same
 * attempt. A successful retry dismisses the page, while a failed one leaves it up and shows a
 * snack bar. The button and message texts are written in one method, run at construction and again
 * at each language change.
 */
#include "features/about/about_web_page.h"

#include "core/async.h"
#include "core/text.h"
#include "core/url_opener.h"
#include "features/about/about_widgets.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_openInNew{"open_in_new", 0xe89e};

QString openInBrowserText(bool chinese)
{
    return zhEn(chinese, u"在浏览器中打开", u"Open in Browser");
}

// No browser at all counts the same as one that failed to start, so callers have a single failure
// case.
bool openInBrowser(UrlOpener *browser, const QString &url)
{
    return browser && browser->open(QUrl(url));
}

QCoro::Task<void> pushFallback(QPointer<Navigator> navigator, AboutWebPage *page)
{
    // The page has no parent yet when it arrives here, so if the navigator has gone it must be
    // deleted or it would leak.
    if (!navigator) {
        delete page;
        co_return;
    }
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(page);
    co_await std::move(pushing);
}

} // namespace

void openAboutWebPage(QWidget *from, const WebPageServices &services, const QString &title, const QString &url)
{
    if (openInBrowser(services.browser, url))
        return;
    // `from` serves only to find the navigator; if it is null or sits in none, a failed attempt
    // ends without a page.
    Navigator *navigator = from ? Navigator::of(from) : nullptr;
    if (!navigator)
        return;
    startDetached(pushFallback(navigator, new AboutWebPage(title, url, services)),
                  QStringLiteral("The web page fallback"));
}

// The initializers rely on the order of the fields: the app bar takes its text from m_title
// because `title` has already been moved from, and the open action needs the app bar as its
// parent.
AboutWebPage::AboutWebPage(QString title, QString url, WebPageServices services, QWidget *parent)
    : Page(parent)
    , m_title(std::move(title))
    , m_url(std::move(url))
    , m_services(services)
    , m_appBar(new AppBar(m_title, this))
    , m_openAction(new IconButton(s_openInNew, QString(), m_appBar))
    , m_message(aboutLabel(this))
    , m_openButton(new QPushButton(this))
    , m_address(aboutLabel(this))
{
    setObjectName(QStringLiteral("about-web-page"));
    m_openAction->setObjectName(QStringLiteral("about-web-open-browser"));
    m_appBar->addTrailing(m_openAction);

    m_message->setObjectName(QStringLiteral("about-web-fallback-message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    setStyleRole(m_message, StyleRole::muted);
    m_openButton->setObjectName(QStringLiteral("about-web-fallback-open"));
    m_openButton->setCursor(Qt::PointingHandCursor);
    m_address->setObjectName(QStringLiteral("about-web-address"));
    m_address->setText(m_url);
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setWordWrap(true);
    // To copy into a browser by hand: selectable by mouse and by keyboard, reached with Tab.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setFocusPolicy(Qt::StrongFocus);
    m_address->setAccessibleName(m_url);

    // Equal stretches above and below keep the message, button and address centred vertically in
    // the room left under the bar.
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_message);
    column->addSpacing(16);
    column->addWidget(m_openButton, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_address);
    column->addStretch(1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(body, 1);

    connect(m_openAction, &QAbstractButton::clicked, this, [this] { openExternally(); });
    connect(m_openButton, &QAbstractButton::clicked, this, [this] { openExternally(); });
    if (m_services.localization)
        connect(m_services.localization, &LocalizationScope::localizationsChanged, this, &AboutWebPage::retranslate);
    // The buttons and the message were created without text; this first call fills them, with or
    // without a localization scope to follow.
    retranslate();
}

// The title and the address are not touched: they stay as passed in.
void AboutWebPage::retranslate()
{
    const bool zh = aboutChinese(m_services.localization, this);
    const QString open = openInBrowserText(zh);
    m_openAction->setToolTipText(open);
    m_openButton->setText(open);
    m_openButton->setAccessibleName(open);
    // Shown only when no browser could be started: that is what happened, and the way on is the
    // button again or the link below it.
    m_message->setText(zhEn(zh, u"没能启动浏览器打开此页面。可以再试一次，或把下面的链接复制到浏览器中打开。",
                            u"No browser could be started to open this page. Try again, or copy the link below "
                            u"into a browser."));
}

bool AboutWebPage::openExternally()
{
    if (openInBrowser(m_services.browser, m_url)) {
        // The browser has the page now; this stand-in has done its part.
        dismiss();
        return true;
    }
    showSnackBar(
        zhEn(aboutChinese(m_services.localization, this), u"没能打开浏览器。", u"Could not open the browser."));
    return false;
}

} // namespace vellora
