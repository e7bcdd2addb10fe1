#include "features/nimbo/home_nimbo_board.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/while_alive.h"
#include "features/home/todo_list_page.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_setup_banner.h"
#include "l10n/localization_scope.h"
#include "ui/snack_bar.h"

namespace vellora {

// Finds the board among the page's direct children or makes one, which the page then owns. The
// content options count only on the call that creates it; later calls ignore them.
HomeNimboBoard &HomeNimboBoard::of(TodoListPage &home, const ContentSourceOptions &content)
{
    if (auto *board = home.findChild<HomeNimboBoard *>(QString(), Qt::FindDirectChildrenOnly))
        return *board;
    return *new HomeNimboBoard(home, content);
}

HomeNimboBoard::HomeNimboBoard(TodoListPage &home, const ContentSourceOptions &content)
    : QObject(&home)
    , m_home(home)
    , m_mutterings(content)
{
    connect(&home, &TodoListPage::rebuilt, this, &HomeNimboBoard::refresh);
    connect(home.args().todoController, &TodoController::changed, this, [this] { m_digestStale = true; });
}

HomeNimboBoard::~HomeNimboBoard()
{
    // A load the store aborts as it goes resumes at once, while the page is already gone.
    m_closing = true;
}

// Makes the card on first use. m_card has to be set before refresh(), which skips a missing card.
HomeNimboTaskCard *HomeNimboBoard::card()
{
    if (!m_card) {
        m_card = new HomeNimboTaskCard(m_home.chinese(), &m_home);
        connect(m_card, &QAbstractButton::clicked, this, [this] { m_home.openSmartList(TodoListTarget::nimbo()); });
        connect(m_card, &HomeNimboTaskCard::refreshRequested, this,
                [this] { startDetached(checkStatusFromHome(), QStringLiteral("Nimbo status check from home")); });
        connect(m_card, &HomeNimboTaskCard::settingsRequested, this, [this] {
            if (m_home.args().services.openNimboSettings)
                m_home.args().services.openNimboSettings(&m_home);
        });
        // Without the root's check there is nothing to refresh.
        m_card->findChild<QWidget *>(QStringLiteral("home-nimbo-refresh"))
            ->setVisible(bool(m_home.args().services.actions.checkNimboStatus));
        refresh();
    }
    return m_card;
}

NimboWorkerSetupBanner *HomeNimboBoard::banner()
{
    if (!m_banner) {
        // Made inside the page: a parentless widget made visible would become a window of its own
        // and take the activation from the app's window.
        m_banner = new NimboWorkerSetupBanner(&m_home);
        connect(m_banner, &NimboWorkerSetupBanner::actionRequested, this, [this] {
            if (m_home.args().services.openNimboSettings)
                m_home.args().services.openNimboSettings(&m_home);
        });
        connect(m_banner, &NimboWorkerSetupBanner::dismissRequested, this, &HomeNimboBoard::dismissBanner);
        // Sets the text and the visibility at once, so a banner that is not wanted starts hidden.
        refresh();
    }
    return m_banner;
}

// Takes both conditions: no available worker, and a hint the user has not hidden.
bool HomeNimboBoard::bannerShown() const
{
    return m_home.workerRegistry().availableNimboWorkers().isEmpty()
           && !m_home.nimboPreferences().hideNimboWorkerSetupHint();
}

// Safe to call with neither widget made: the phrases may still be loaded, and the rest is skipped.
void HomeNimboBoard::refresh()
{
    const NimboPreferences &preferences = m_home.nimboPreferences();
    const NimboWorkerRegistry &workers = m_home.workerRegistry();
    const bool chinese = m_home.chinese();
    const QString name = nimboNameOf(chinese, preferences);
    // Comes before the card is filled because the bundled phrases are set within this call, so the
    // card below already shows the right language.
    ensureMutteringsLoaded();
    if (m_card) {
        if (m_digestStale) {
            m_digest = nimboHomeDigest(m_home.args().todoController->activeTodos({.isNimboTask = true}));
            m_digestStale = false;
        }
        HomeNimboCardContent content =
            homeNimboCardContent(m_digest, {
                                               .chinese = chinese,
                                               .name = name,
                                               .mutterings = preferences.nimboMutteringsEnabled(),
                                               .phrases = m_phrases,
                                               .seed = m_phraseSeed,
                                               .now = m_home.args().clock->now(),
                                           });
        content.refreshing = m_checking;
        // Without a split layout no list is open beside the card, so it is not marked as selected.
        content.selected = m_home.isSplitLayout() && m_home.splitTarget() == TodoListTarget::nimbo();
        m_card->setContent(content, chinese);
    }
    if (m_banner) {
        const bool shown = bannerShown();
        if (shown) {
            const bool compact =
                m_home.isSplitLayout() || preferences.nimboUsagePreference() == NimboUsagePreference::record;
            m_banner->setContent(chinese, name, workers.hasConfiguredNimboWorker(), compact);
        }
        // Outside the test above so that a banner no longer needed is hidden; its old content
        // stays until it is shown again.
        m_banner->setVisible(shown);
    }
}

// Loads only when the language differs from the one last loaded, so frequent refreshes cost a
// comparison. With mutterings switched off nothing is loaded, and phrases already held are kept.
void HomeNimboBoard::ensureMutteringsLoaded()
{
    if (!m_home.nimboPreferences().nimboMutteringsEnabled())
        return;
    // The app's language, never the system's.
    const QString code = m_home.chinese() ? QStringLiteral("zh") : QStringLiteral("en");
    if (m_phrasesLanguage != code)
        loadMutterings(code);
}

void HomeNimboBoard::loadMutterings(const QString &code)
{
    // Numbers this load so that late replies can be told apart: if Chinese was load 4 and the user
    // switches to English, load 5, a Chinese reply still carrying 4 is dropped.
    const int generation = ++m_loadGeneration;
    // Noted before anything is loaded. A failed load is therefore not retried on every refresh,
    // and a refresh() from the remote reply does not start another load.
    m_phrasesLanguage = code;
    try {
        m_phrases = m_mutterings.loadBundled(code).phrases;
    } catch (const std::exception &error) {
        qCWarning(lcUi) << "No bundled mutterings for" << code << ":" << error.what();
        // Clears the phrases of the previous language; the remote set is still tried below.
        m_phrases.clear();
    }
    startDetached(refreshMutteringsFromRemote(code, generation), QStringLiteral("Loading the mutterings"));
}

QCoro::Task<void> HomeNimboBoard::refreshMutteringsFromRemote(QString code, int generation)
{
    QCoro::Task<std::optional<NimboMutteringsDocument>> loading = whileAlive(this, m_mutterings.tryLoadRemote(code));
    const std::optional<NimboMutteringsDocument> document = co_await std::move(loading);
    // Has to come before refresh(), which reaches into the page.
    if (m_closing)
        co_return;
    // Counts replies that are then dropped or empty as well, since it stands before those tests.
    ++m_remoteRepliesSeen;
    // A later load (another language) drops what an earlier one brings.
    if (generation != m_loadGeneration || !document || document->isEmpty())
        co_return;
    // Reached only with a non-empty set, so otherwise the bundled phrases stay in place.
    m_phrases = document->phrases;
    refresh();
}

// Runs one status check at a time: m_checking turns away a second request until the first is back,
// and refresh() passes it to the card as its refreshing state.
QCoro::Task<void> HomeNimboBoard::checkStatusFromHome()
{
    const auto check = m_home.args().services.actions.checkNimboStatus;
    if (m_checking || !check)
        co_return;
    m_checking = true;
    refresh();
    QCoro::Task<TaskOutcome<bool>> checking = whileAlive(this, outcomeOf(check(std::nullopt)));
    const TaskOutcome<bool> checked = co_await std::move(checking);
    // Cleared ahead of the last refresh(), or the card would go on showing a running check.
    m_checking = false;
    const AppLocalizations &l10n = m_home.args().localization->localizations();
    // Three results: a failure shows its text, true confirms the refresh, and false or no value
    // shows no message.
    if (checked.failed()) {
        showSnackBar(&m_home, nimboCheckFailedText(l10n, checked.error));
    } else if (checked.value.value_or(false)) {
        // A new seed goes into the card's content with the refresh() below.
        ++m_phraseSeed;
        const QString name = nimboNameOf(l10n, m_home.nimboPreferences());
        showSnackBar(&m_home, l10n.isChinese() ? QStringLiteral("已刷新") + name + QStringLiteral("状态")
                                               : name + QStringLiteral(" status refreshed"));
    }
    refresh();
}

void HomeNimboBoard::dismissBanner()
{
    NimboPreferences &preferences = m_home.nimboPreferences();
    // Written before refresh(), because bannerShown() reads the hint setting there to decide
    // whether the banner stays.
    preferences.setHideNimboWorkerSetupHint();
    preferences.setWorkerSetupPromptAnswered();
    refresh();
}

} // namespace vellora
