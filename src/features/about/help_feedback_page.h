#pragma once

#include "core/list_icons.h"
#include "features/about/about_web_page.h"

#include <QList>

namespace vellora {

class SettingsSectionCard;
class SettingsTile;

// One entry of the help page: its key, its titles and its path on the maker's site.
struct HelpLink
{
    const char *key;
    const char *zh;
    const char *en;
    const char *path;
};

// The help topics and the feedback form, in the order shown.
const QList<HelpLink> &helpFeatureLinks();
const HelpLink &helpFeedbackLink();

// "Help & Feedback" ("help-feedback-page"): a card of help topics and a card with the feedback
// form; each row opens its page of the maker's site with the row's title.
class HelpFeedbackPage final : public Page
{
    Q_OBJECT

public:
    explicit HelpFeedbackPage(WebPageServices services, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    SettingsTile *addLink(SettingsSectionCard *card, const HelpLink &link, MaterialIcon icon);

    WebPageServices m_services;
    AppBar *m_appBar;
    QWidget *m_column;
    SettingsSectionCard *m_featureCard;
    SettingsSectionCard *m_feedbackCard;
    QList<std::pair<SettingsTile *, const HelpLink *>> m_tiles;
};

} // namespace vellora
