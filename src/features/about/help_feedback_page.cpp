/*
 * Builds a page of tiles that open help topics and a feedback form on the web site, from two fixed
 * sets of links. The constructor turns each entry into a tile through addLink(), which also stores
 * the pair in m_tiles, so retranslate() can retitle the tiles later without rebuilding them. A
 * click joins the site's base URL with the entry's path and hands the result to
 * openAboutWebPage(). The titles come from retranslate(), run once at the end of construction and
 * again on each language change.
 */
#include "features/about/help_feedback_page.h"

#include "core/app_constants.h"
#include "core/text.h"
#include "features/about/about_widgets.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_checklist{"playlist_add_check", 0xe065};
constexpr MaterialIcon s_sparkles{"auto_awesome", 0xe65f};
constexpr MaterialIcon s_sync{"sync", 0xe627};
constexpr MaterialIcon s_bell{"notifications_none", 0xe7f5};
constexpr MaterialIcon s_palette{"palette", 0xe40a};
constexpr MaterialIcon s_widgets{"widgets", 0xe1bd};
constexpr MaterialIcon s_feedback{"feedback", 0xe87f};

// Paired by index with helpFeatureLinks(): entry 2, the sync topic, gets s_sync. A topic added,
// removed or moved there needs the same change here, as the constructor's loop runs to the size of
// that list, not of this array.
constexpr MaterialIcon s_featureIcons[] = {s_checklist, s_sparkles, s_sync, s_bell, s_palette, s_widgets};

} // namespace

const QList<HelpLink> &helpFeatureLinks()
{
    // Static, so the entries keep their addresses for as long as the program runs. The tiles rely
    // on that: m_tiles holds pointers to them and the click handlers hold references.
    static const QList<HelpLink> links{
        {"help-todos-entry", "待办清单", "Todos", "/help/todos/"},
        {"help-nimbo-entry", "青禾任务", "Plumo Tasks", "/help/nimbo/"},
        {"help-account-sync-entry", "账号与同步", "Account & Sync", "/help/account-sync/"},
        {"help-notifications-entry", "通知与提醒", "Notifications & Reminders", "/help/notifications/"},
        {"help-appearance-entry", "外观与主题", "Appearance & Theme", "/help/appearance/"},
        {"help-pinned-widget-entry", "小组件钉清单", "Pinned List Widget", "/help/pinned-widget/"},
    };
    return links;
}

const HelpLink &helpFeedbackLink()
{
    static const HelpLink link{"help-feedback-entry", "提交反馈", "Send Feedback", "/feedback/"};
    return link;
}

HelpFeedbackPage::HelpFeedbackPage(WebPageServices services, QWidget *parent)
    : Page(parent)
    , m_services(services)
    , m_appBar(new AppBar(QString(), this))
    , m_column(new QWidget)
    , m_featureCard(new SettingsSectionCard)
    , m_feedbackCard(new SettingsSectionCard)
{
    setObjectName(QStringLiteral("help-feedback-page"));
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(12);
    m_featureCard->setObjectName(QStringLiteral("help-feature-card"));
    m_featureCard->setRowsOnly();
    for (qsizetype i = 0; i < helpFeatureLinks().size(); ++i)
        addLink(m_featureCard, helpFeatureLinks().at(i), s_featureIcons[i]);
    m_feedbackCard->setObjectName(QStringLiteral("help-feedback-card"));
    m_feedbackCard->setRowsOnly();
    addLink(m_feedbackCard, helpFeedbackLink(), s_feedback);
    column->addWidget(m_featureCard);
    column->addWidget(m_feedbackCard);
    column->addStretch(1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(aboutScrollArea(m_column, QStringLiteral("help-feedback-scroll")), 1);

    // Without a localization scope the page still gets its titles from the call below, but no
    // language change reaches it afterwards.
    if (m_services.localization)
        connect(m_services.localization, &LocalizationScope::localizationsChanged, this,
                &HelpFeedbackPage::retranslate);
    retranslate();
}

SettingsTile *HelpFeedbackPage::addLink(SettingsSectionCard *card, const HelpLink &link, MaterialIcon icon)
{
    SettingsTile *tile = aboutLinkTile(icon, QString::fromLatin1(link.key), card);
    card->content()->addWidget(tile);
    m_tiles.append({tile, &link});
    // The title is read at the click rather than captured, so the web page opens with the tile's
    // text in the language shown at that moment.
    connect(tile, &QAbstractButton::clicked, this, [this, tile, &link] {
        openAboutWebPage(this, m_services, tile->title(), AppConstants::webSiteBaseUrl() + QLatin1String(link.path));
    });
    return tile;
}

void HelpFeedbackPage::retranslate()
{
    const bool zh = aboutChinese(m_services.localization, this);
    m_appBar->setTitle(zhEn(zh, u"帮助与反馈", u"Help & Feedback"));
    m_featureCard->setTitle(zhEn(zh, u"功能帮助", u"Feature Help"));
    m_feedbackCard->setTitle(zhEn(zh, u"意见反馈", u"Feedback"));
    for (const auto &[tile, link] : m_tiles)
        tile->setTitle(zhEn(zh, link->zh, link->en));
}

void HelpFeedbackPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The list's margin of 16, in a centred column on wide windows.
    m_column->layout()->setContentsMargins(widePageContentPadding(width(), 16));
}

} // namespace vellora
