#pragma once

#include "data/remote/nimbo_mutterings_remote_store.h"
#include "features/nimbo/home_nimbo_digest.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>

namespace vellora {

class HomeNimboTaskCard;
class NimboWorkerSetupBanner;
class TodoListPage;

// The home page's Nimbo board: the card first in the scrolling content and the setup banner above
// it, with what they show (the digest, the idle phrases, the status check from the card). One per
// home page, its child; both follow every rebuild of the page in place, so a poll or a sync
// changes texts and counts without building anything again.
class HomeNimboBoard final : public QObject
{
    Q_OBJECT

public:
    // The board of `home`, made on the first call (later calls ignore `content`).
    static HomeNimboBoard &of(TodoListPage &home, const ContentSourceOptions &content = {});
    ~HomeNimboBoard() override;

    HomeNimboTaskCard *card();
    NimboWorkerSetupBanner *banner();

    // The card's refresh: one check at a time; the idle phrase moves on after a check that ran.
    QCoro::Task<void> checkStatusFromHome();
    // Brings the card and the banner up to date (the page's rebuilt()).
    void refresh();

    bool isChecking() const { return m_checking; }
    int phraseSeed() const { return m_phraseSeed; }
    const QStringList &phrases() const { return m_phrases; }
    const std::optional<QString> &phrasesLanguage() const { return m_phrasesLanguage; }
    // Answers of the content server taken or dropped so far.
    int remoteRepliesSeen() const { return m_remoteRepliesSeen; }

private:
    HomeNimboBoard(TodoListPage &home, const ContentSourceOptions &content);

    bool bannerShown() const;
    void ensureMutteringsLoaded();
    void loadMutterings(const QString &code);
    QCoro::Task<void> refreshMutteringsFromRemote(QString code, int generation);
    void dismissBanner();

    TodoListPage &m_home;
    bool m_checking = false;
    bool m_closing = false;
    QStringList m_phrases;
    std::optional<QString> m_phrasesLanguage;
    int m_loadGeneration = 0;
    int m_phraseSeed = 0;
    int m_remoteRepliesSeen = 0;
    // The digest is worked out again only after the to-dos changed.
    NimboHomeDigest m_digest;
    bool m_digestStale = true;
    QPointer<HomeNimboTaskCard> m_card;
    QPointer<NimboWorkerSetupBanner> m_banner;
    // Last, so it goes first: a load it aborts then still finds the board's state whole.
    NimboMutteringsRemoteStore m_mutterings;
};

} // namespace vellora
