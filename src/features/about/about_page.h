#pragma once

#include "core/list_icons.h"
#include "features/about/about_web_page.h"

#include <QCoroTask>

#include <QList>

#include <memory>

class QLabel;

namespace vellora {

class AppReviewController;
class AppReviewSettingsCard;
class AppUpdateSettingsCard;
class Clock;
class PackageInfoReader;
class NimboPreferences;
class SettingsSectionCard;
class SettingsTile;
class Timers;

struct AboutPageArgs
{
    // None: no review card.
    AppReviewController *review = nullptr;
    // The supervisor's display name in the review card's debug dialog.
    const NimboPreferences *nimbo = nullptr;
    const LocalizationScope *localization = nullptr;
    // The default browser the maker's pages open in; none: each says so on its fallback page.
    UrlOpener *browser = nullptr;
    // The year of the legal line, the taps of the review card.
    const Clock *clock = nullptr;
    // A press held on the review card.
    Timers *timers = nullptr;
    // The version and build number of the header, and the local build.
    std::shared_ptr<PackageInfoReader> packageInfo;
};

// "About" ("about-page"): the app's icon, name and version; links to the maker's site, to help and
// to the legal pages; the update and review cards; the maker's legal line. It stores nothing.
class AboutPage final : public Page
{
    Q_OBJECT

public:
    explicit AboutPage(AboutPageArgs args, QWidget *parent = nullptr);

    // Empty until the version has been read (and when it could not be).
    QString versionText() const;

Q_SIGNALS:
    void versionLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Link
    {
        SettingsTile *tile;
        const char *zh;
        const char *en;
    };

    QCoro::Task<void> loadVersion();
    void retranslate();
    SettingsTile *addLink(SettingsSectionCard *card, MaterialIcon icon, const char *key, const char *zh,
                          const char *en);
    WebPageServices webServices() const;
    QString languageCode() const;

    AboutPageArgs m_args;
    AppBar *m_appBar;
    QWidget *m_column;
    QLabel *m_name;
    QLabel *m_version;
    SettingsSectionCard *m_linksCard;
    SettingsSectionCard *m_supportCard;
    SettingsSectionCard *m_legalCard;
    AppUpdateSettingsCard *m_updateCard;
    AppReviewSettingsCard *m_reviewCard;
    QLabel *m_footer;
    QList<Link> m_links;
};

} // namespace vellora
