/*
 * Settles whether this start runs or gives way to another instance on the data folder. Each round
 * of claim() offers the link over the socket, then tries the folder's lock; serve() opens the
 * socket once the lock is held or cannot be had at all. The wait also fills m_language, so
 * language() can prefer what a closing instance reported over the system's languages.
 */
#include "app/single_instance.h"

#include "core/account_region.h"
#include "core/logging.h"
#include "core/text.h"
#include "l10n/app_localizations.h"

#include <QLocale>

namespace vellora {

SingleInstance::SingleInstance(QString dataFolder, QString serverName, std::optional<QUrl> link)
    : m_serverName(std::move(serverName))
    , m_link(std::move(link))
    , m_lock(std::move(dataFolder))
{}

SingleInstance::Outcome SingleInstance::claim(const Waiting &waiting)
{
    const DateTime giveUpAt = waiting.clock.now().addMilliseconds(waiting.limit.count());
    bool toldWaiting = false;
    while (true) {
        // The socket comes first on every round: an instance that was still starting may serve by
        // now and take the link.
        const LocalAppLinks::Answer answer = LocalAppLinks::forwardToRunningInstance(m_serverName, m_link);
        if (answer.kind == LocalAppLinks::Answer::Kind::taken)
            return Outcome::handedOver;
        // A later answer without a language leaves the one already known in place.
        if (answer.kind == LocalAppLinks::Answer::Kind::closing && answer.language)
            m_language = answer.language;
        switch (m_lock.tryLock()) {
        case DataFolderLock::Result::locked:
            if (toldWaiting)
                qCInfo(lcApp) << "The other instance has ended: starting";
            return serve();
        case DataFolderLock::Result::unavailable:
            qCWarning(lcApp).noquote() << "The data folder cannot be locked (" + m_lock.errorText()
                                              + "): nothing keeps a second start from opening it too";
            return serve();
        case DataFolderLock::Result::heldElsewhere:
            break;
        }
        // Tested after the attempt, so even a limit of 0 gets one try. With 20000 ms and full
        // pauses of 250 ms, at most 80 pauses pass before giving up.
        if (!waiting.clock.now().isBefore(giveUpAt)) {
            qCWarning(lcApp) << "Another instance still holds the data folder after" << waiting.limit.count()
                             << "ms: not starting";
            return Outcome::stillClosing;
        }
        if (!toldWaiting) {
            toldWaiting = true;
            qCInfo(lcApp).noquote() << (answer.kind == LocalAppLinks::Answer::Kind::closing
                                            ? "Another instance on this data folder is closing: waiting for it to end"
                                            : "Another instance holds this data folder: waiting for it");
        }
        waiting.pause(kPollInterval);
    }
}

SingleInstance::Outcome SingleInstance::serve()
{
    m_links = std::make_unique<LocalAppLinks>(m_serverName, m_link);
    // Another start serves the socket without the lock (the folder cannot be locked): the link
    // goes to it.
    if (!m_links->serve()
        && LocalAppLinks::forwardToRunningInstance(m_serverName, m_link).kind == LocalAppLinks::Answer::Kind::taken) {
        // Drops the links object that does not serve, so takeLinks() gives null after a hand-over.
        m_links.reset();
        return Outcome::handedOver;
    }
    // Also reached when serving failed and nobody took the link; m_links stays set, so takeLinks()
    // still returns an object.
    return Outcome::owner;
}

AppLanguage SingleInstance::language() const
{
    if (m_language)
        return *m_language;
    return appLanguageFromAccountRegion(accountRegionFromDeviceLanguageCodes(QLocale::system().uiLanguages()));
}

QString SingleInstance::stillClosingText(AppLanguage language)
{
    const bool chinese = language == AppLanguage::simplifiedChinese;
    const AppLocalizations &texts = chinese ? AppLocalizations::chinese() : AppLocalizations::english();
    return zhEn(chinese, QStringLiteral("%1还在关闭中，正在保存数据。请稍后再打开。"),
                QStringLiteral("%1 is still closing and saving your data. Please open it again in a moment."))
        .arg(texts.aboutAppName());
}

} // namespace vellora
