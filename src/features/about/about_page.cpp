/*
 * Builds the about screen: app name and version, cards of links, update and review cards, and a
 * legal footer. The constructor lays the widgets out once; retranslate then fills in the wording
 * and runs again when the localization changes, so new texts belong there. Links are made by
 * addLink, whose call order fixes the index by which click handlers find their tile. The version
 * is read in the background and shown when it arrives, so the page does not wait for it.
 */
#include "features/about/about_page.h"

#include "core/app_constants.h"
#include "core/async.h"
#include "core/date_time.h"
#include "core/package_info.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/about/about_widgets.h"
#include "features/about/app_review_settings_card.h"
#include "features/about/help_feedback_page.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSvgRenderer>

namespace vellora {

namespace {

constexpr MaterialIcon s_globe{"public", 0xe80b};
constexpr MaterialIcon s_letter{"mail_outline", 0xe0e1};
constexpr MaterialIcon s_help{"help_outline", 0xe8fd};
constexpr MaterialIcon s_document{"description", 0xe873};
constexpr MaterialIcon s_privacy{"verified_user", 0xe8e8};
constexpr MaterialIcon s_list{"list", 0xe896};

// The app icon, 56 by 56 with rounded corners.
class AppIconMark final : public QWidget
{
public:
    explicit AppIconMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        // The clip has to be set before the icon is drawn; it leaves the corners unpainted, so the
        // card behind shows through.
        painter.setClipPath(clip);
        QSvgRenderer icon(QStringLiteral(":/assets/images/app_icon.svg"));
        icon.render(&painter, QRectF(rect()));
    }
};

// The parameters are taken by value because the coroutine outlives the click handler that starts
// it; references could dangle after the first suspension.
QCoro::Task<void> pushHelp(QPointer<Navigator> navigator, WebPageServices services)
{
    // Checked before the page is created, so no page is left without an owner when the navigator
    // is gone.
    if (!navigator)
        co_return;
    QCoro::Task<std::optional<std::monostate>> pushing =
        navigator->push<std::monostate>(new HelpFeedbackPage(services));
    co_await std::move(pushing);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// m_args and m_column must be declared ahead of the labels and cards that use them. The cards
// start without a parent; adding them to the column layout hands them to m_column.
AboutPage::AboutPage(AboutPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_appBar(new AppBar(QString(), this))
    , m_column(new QWidget)
    , m_name(aboutLabel(m_column))
    , m_version(aboutLabel(m_column))
    , m_linksCard(new SettingsSectionCard)
    , m_supportCard(new SettingsSectionCard)
    , m_legalCard(new SettingsSectionCard)
    , m_updateCard(new AppUpdateSettingsCard(m_args.packageInfo))
    , m_reviewCard(new AppReviewSettingsCard({.review = m_args.review,
                                              .nimbo = m_args.nimbo,
                                              .localization = m_args.localization,
                                              .clock = m_args.clock,
                                              .timers = m_args.timers}))
    , m_footer(aboutLabel(m_column))
{
    setObjectName(QStringLiteral("about-page"));
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(12);

    auto *header = new SettingsSectionCard;
    header->setObjectName(QStringLiteral("about-header-card"));
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(16);
    headerRow->addWidget(new AppIconMark(header));
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    // This stretch and its twin below the labels centre the text against the icon, also while the
    // version is hidden.
    names->addStretch(1);
    m_name->setObjectName(QStringLiteral("about-app-name"));
    setStyleRole(m_name, StyleRole::title);
    m_name->setFont(fontOfSize(m_name->font(), 16));
    m_version->setObjectName(QStringLiteral("about-version"));
    setSettingsHintStyle(m_version);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until loadVersion has a text; versionText relies on this flag to tell whether there
    // is one.
    m_version->hide();
    names->addWidget(m_name);
    names->addWidget(m_version);
    names->addStretch(1);
    headerRow->addLayout(names, 1);
    header->content()->addLayout(headerRow);
    column->addWidget(header);

    m_linksCard->setObjectName(QStringLiteral("about-links-card"));
    m_supportCard->setObjectName(QStringLiteral("about-support-card"));
    m_legalCard->setObjectName(QStringLiteral("about-legal-card"));
    for (SettingsSectionCard *card : {m_linksCard, m_supportCard, m_legalCard})
        card->setRowsOnly();

    // The number given to m_links.at is the position of the addLink call: website 0, contact 1,
    // help 2, terms 3, privacy 4, personal information 5. A link inserted among them shifts the
    // later ones, and their handlers must be renumbered. Titles are read at the click, so the
    // opened page is named in the language then in use.
    connect(addLink(m_linksCard, s_globe, "about-website-entry", "官方网站", "Official Website"),
            &QAbstractButton::clicked, this, [this] {
                openAboutWebPage(this, webServices(), m_links.at(0).tile->title(),
                                 AppConstants::webSiteBaseUrl() + QStringLiteral("/"));
            });
    connect(addLink(m_linksCard, s_letter, "about-contact-entry", "联系我们", "Contact Us"), &QAbstractButton::clicked,
            this, [this] {
                openAboutWebPage(this, webServices(), m_links.at(1).tile->title(),
                                 AppConstants::webSiteBaseUrl() + QStringLiteral("/support/"));
            });
    // A click handler cannot await, so the push runs as a detached task. This entry opens a page
    // of the app and reads no title from m_links, yet it still takes up index 2.
    connect(addLink(m_supportCard, s_help, "about-help-feedback-entry", "帮助与反馈", "Help & Feedback"),
            &QAbstractButton::clicked, this,
            [this] { startDetached(pushHelp(navigator(), webServices()), QStringLiteral("Opening the help page")); });
    connect(addLink(m_legalCard, s_document, "about-terms-entry", "使用条款", "Terms of Use"),
            &QAbstractButton::clicked, this, [this] {
                // The language code is also worked out at the click, so the address follows a
                // language change made while the page is open.
                openAboutWebPage(this, webServices(), m_links.at(3).tile->title(),
                                 AppConstants::aboutTermsUrlFor(languageCode()));
            });
    connect(addLink(m_legalCard, s_privacy, "about-privacy-entry", "隐私声明", "Privacy Policy"),
            &QAbstractButton::clicked, this, [this] {
                openAboutWebPage(this, webServices(), m_links.at(4).tile->title(),
                                 AppConstants::aboutPrivacyUrlFor(languageCode()));
            });
    connect(
        addLink(m_legalCard, s_list, "about-personal-info-entry", "个人信息收集清单", "Personal Information Collected"),
        &QAbstractButton::clicked, this, [this] {
            openAboutWebPage(this, webServices(), m_links.at(5).tile->title(),
                             AppConstants::aboutPersonalInfoListUrlFor(languageCode()));
        });
    // The order on screen comes from these calls, not from the order in which the links were
    // added.
    column->addWidget(m_linksCard);
    column->addWidget(m_supportCard);
    column->addWidget(m_legalCard);
    column->addWidget(m_updateCard);
    column->addWidget(m_reviewCard);

    m_footer->setObjectName(QStringLiteral("about-legal-footer"));
    m_footer->setAlignment(Qt::AlignHCenter);
    m_footer->setWordWrap(true);
    setStyleRole(m_footer, StyleRole::muted);
    m_footer->setFont(fontOfSize(m_footer->font(), 12));
    column->addWidget(m_footer);
    column->addStretch(1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The bar sits outside the scroll area and so stays in place while the column scrolls; the
    // stretch factor gives the scroll area the remaining height.
    page->addWidget(m_appBar);
    page->addWidget(aboutScrollArea(m_column, QStringLiteral("about-scroll")), 1);

    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &AboutPage::retranslate);
    // Runs after the links have been added, because it walks m_links to title them. Without a
    // localization scope this is the only call made here, and the wording then stays as first
    // chosen.
    retranslate();
    if (m_args.packageInfo)
        startDetached(loadVersion(), QStringLiteral("Reading the version for the about page"));
}

SettingsTile *AboutPage::addLink(SettingsSectionCard *card, MaterialIcon icon, const char *key, const char *zh,
                                 const char *en)
{
    SettingsTile *tile = aboutLinkTile(icon, QString::fromLatin1(key), card);
    card->content()->addWidget(tile);
    // The tile gets no title yet. Both wordings are kept so that retranslate can switch between
    // them, and appending is what gives the link its index.
    m_links.append({tile, zh, en});
    return tile;
}

WebPageServices AboutPage::webServices() const
{
    return {.browser = m_args.browser, .localization = m_args.localization};
}

QString AboutPage::languageCode() const
{
    return aboutChinese(m_args.localization, this) ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AboutPage::versionText() const
{
    // isHidden reports only the label's own hidden flag. isVisible would also be false while the
    // page itself is not on screen, and a loaded version would then read as empty.
    return m_version->isHidden() ? QString() : m_version->text();
}

QCoro::Task<void> AboutPage::loadVersion()
{
    // This copy lives in the coroutine frame and keeps the reader alive across the await, even if
    // the page and its m_args go away meanwhile.
    const std::shared_ptr<PackageInfoReader> reader = m_args.packageInfo;
    std::optional<PackageInfo> info;
    try {
        QCoro::Task<PackageInfo> reading = whileAlive(this, reader->read());
        PackageInfo answer = co_await std::move(reading);
        info = std::move(answer);
    } catch (const std::exception &) {
        // The header shows the name alone.
    }
    // After a failed read the label stays hidden and versionLoaded is not emitted, so a listener
    // must not count on the signal.
    if (!info)
        co_return;
    // Version 2.1.0 with build number 45 reads "2.1.0 (45)". The label is shown before the signal
    // goes out, so a listener that calls versionText gets the text.
    m_version->setText(info->version + QStringLiteral(" (") + info->buildNumber + u')');
    m_version->show();
    Q_EMIT versionLoaded();
}

void AboutPage::retranslate()
{
    const bool zh = aboutChinese(m_args.localization, this);
    m_appBar->setTitle(zhEn(zh, u"关于", u"About"));
    m_name->setText(zhEn(zh, u"青禾小簿", u"Plumo List"));
    m_linksCard->setTitle(zhEn(zh, u"链接", u"Links"));
    m_supportCard->setTitle(zhEn(zh, u"支持", u"Support"));
    m_legalCard->setTitle(zhEn(zh, u"法律信息", u"Legal"));
    for (const Link &link : m_links)
        link.tile->setTitle(zhEn(zh, link.zh, link.en));
    // The year is taken in local time: at 20:00 UTC on 31 December a user eight hours ahead
    // already sees the new year. It is worked out only here, so a page left open keeps its year
    // until the next retranslation.
    const DateTime now = m_args.clock ? m_args.clock->now() : SystemClock::instance().now();
    m_footer->setText(AppConstants::legalText(now.toLocal().year()));
}

void AboutPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The padding depends on the page's width, so it is set again at each resize.
    m_column->layout()->setContentsMargins(widePageContentPadding(width(), 16));
}

} // namespace vellora
