/*
 * Lets the user grant each Worker a folder, remembers the grants and paths in the host settings,
 * and counts the accesses open on them. A call is reduced to a Worker id and a method name;
 * picking a folder stores it, and beginning an access checks the stored grant afresh before
 * counting it. Grants and paths are stored, while open accesses live in memory only. Older
 * single-folder values serve as a fallback beside the dictionaries, so reads and writes for the
 * legacy Worker have to treat both forms together.
 */
#include "runner/nimbo_workspace_handler.h"

#include "core/errors.h"
#include "core/logging.h"

#include <QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPromise>

#include <fcntl.h>
#include <unistd.h>

namespace vellora::runner {

namespace {

// The first two keys hold objects of folder texts by Worker id. The last two hold one folder text
// each and are written only for kLegacyWorkerId.
const std::string kGrantsKey = "nimbo.workspace.bookmarks";
const std::string kPathsKey = "nimbo.workspace.paths";
const std::string kLegacyGrantKey = "nimbo.workspace.bookmark";
const std::string kLegacyPathKey = "nimbo.workspace.path";

using Dictionary = QMap<QString, QString>;

// A stored dictionary of texts; when it is missing or holds anything else, the single legacy
// value under "__legacy__" (or nothing). The next write of the dictionary stores what was read.
Dictionary readDictionary(const HostDefaults &defaults, const std::string &key, const std::string &legacyKey)
{
    const Json &stored = defaults.value(key);
    if (stored.is_object()) {
        Dictionary dictionary;
        bool allText = true;
        // One value that is not text rejects the whole dictionary: {"a": "/x", "b": 3} is not read
        // as "a" alone but falls through to the legacy value.
        for (auto it = stored.begin(); it != stored.end() && allText; ++it) {
            allText = it->is_string();
            if (allText)
                dictionary.insert(json::fromStd(it.key()), json::toQString(*it));
        }
        // An empty object passes too, so once the last entry has been removed the legacy value
        // does not come back through here.
        if (allText)
            return dictionary;
    }
    const Json &legacy = defaults.value(legacyKey);
    if (legacy.is_string())
        return {{NimboWorkspaceHost::kLegacyWorkerId, json::toQString(legacy)}};
    return {};
}

Json toJson(const Dictionary &dictionary)
{
    // Starts as an object so that an empty dictionary is stored as {} and not as null, which
    // readDictionary would treat as missing.
    Json object = Json::object();
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)
        object[json::toStd(it.key())] = json::fromString(it.value());
    return object;
}

// Arguments that are not a map, and an id that is missing, blank or not a text, all give
// kLegacyWorkerId, so the result is never blank because of the caller. " w1 " becomes "w1".
QString normalizedWorkerId(const QVariant &arguments)
{
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariant id = arguments.toMap().value(QStringLiteral("workerId"));
        if (id.typeId() == QMetaType::QString) {
            const QString trimmed = id.toString().trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return NimboWorkspaceHost::kLegacyWorkerId;
}

MethodResult error(const char *code, const QString &message)
{
    return MethodResult::error(QString::fromLatin1(code), message);
}

} // namespace

NimboWorkspaceHost::NimboWorkspaceHost(std::shared_ptr<HostDefaults> defaults, QPointer<QWidget> window,
                                       TerminalLauncher launchTerminal, FolderAccessCheck canUseFolder)
    : m_defaults(std::move(defaults))
    , m_window(std::move(window))
    , m_launchTerminal(std::move(launchTerminal))
    , m_canUseFolder(std::move(canUseFolder))
{}

// The returned function shares ownership of the host, which therefore lives at least as long as
// the registered handler.
MethodHandler NimboWorkspaceHost::handler(std::shared_ptr<NimboWorkspaceHost> host)
{
    return [host = std::move(host)](MethodCall call) { return host->handle(std::move(call)); };
}

NimboWorkspaceHost::FolderAccessCheck NimboWorkspaceHost::defaultFolderAccessCheck()
{
    // AT_EACCESS asks with the effective user's rights. Reading, writing and entering the folder
    // must all be permitted; one refusal fails the check.
    return [](const QString &path) {
        return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
    };
}

// Prefers the folder the dialog was showing when the chosen one is merely its ancestor: chosen
// "/home/a" with current "/home/a/work" gives "/home/a/work". Otherwise the chosen folder wins,
// and the current one fills in when nothing was chosen.
QString NimboWorkspaceHost::resolvedChosenFolder(const QString &chosen, const QString &current)
{
    const QString chosenPath = chosen.isEmpty() ? QString() : QDir::cleanPath(chosen);
    const QString currentPath = current.isEmpty() ? QString() : QDir::cleanPath(current);
    // The added slash keeps siblings apart: "/home/ab" is not inside "/home/a". Both paths were
    // cleaned first, so a trailing slash in the input does not matter.
    if (!chosenPath.isEmpty() && !currentPath.isEmpty() && chosenPath != currentPath
        && currentPath.startsWith(chosenPath + u'/'))
        return currentPath;
    return chosenPath.isEmpty() ? currentPath : chosenPath;
}

QString NimboWorkspaceHost::text(const char16_t *chinese, const char16_t *english) const
{
    // Without a language source the text is Chinese. The source is asked for each text, so a
    // changed setting shows in the next message.
    return QString::fromUtf16(!m_chinese || m_chinese() ? chinese : english);
}

int NimboWorkspaceHost::openAccessCount(const QString &workerId) const
{
    // value() looks the Worker up without adding an entry for an unknown id.
    return m_openAccesses.value(workerId).count;
}

QCoro::Task<MethodResult> NimboWorkspaceHost::handle(MethodCall call)
{
    const QString workerId = normalizedWorkerId(call.arguments);
    if (call.method == QLatin1String("pickWorkspace")) {
        // Only this method waits for the user; the others reach their answer without suspending.
        QCoro::Task<MethodResult> picking = pickWorkspace(workerId);
        MethodResult picked = co_await std::move(picking);
        co_return picked;
    }
    if (call.method == QLatin1String("clearWorkspace"))
        co_return clearWorkspace(workerId);
    if (call.method == QLatin1String("moveWorkspace"))
        co_return moveWorkspace(call.arguments, workerId);
    if (call.method == QLatin1String("getWorkspacePath"))
        co_return workspacePath(workerId);
    if (call.method == QLatin1String("beginAccess"))
        co_return beginAccess(workerId);
    if (call.method == QLatin1String("endAccess"))
        co_return endAccess(workerId);
    if (call.method == QLatin1String("launchInTerminal"))
        co_return launchInTerminal(call.arguments);
    if (call.method == QLatin1String("isAppStoreBuild"))
        co_return MethodResult::value(false); // no store distribution on this platform
    co_return MethodResult::notImplemented();
}

// --- Stored grants ------------------------------------------------------------------------------

std::optional<QString> NimboWorkspaceHost::grantFor(const QString &workerId) const
{
    const Dictionary dictionary = readDictionary(*m_defaults, kGrantsKey, kLegacyGrantKey);
    if (const auto it = dictionary.constFind(workerId); it != dictionary.constEnd())
        return it.value();
    // The Worker made from the one-folder configuration still reaches that folder's grant.
    if (workerId == kLegacyWorkerId || workerId == kLegacyDefaultWorkerId) {
        // Reached even when the dictionary is readable but lacks this id, so a grant under the
        // single key still counts for these two ids.
        const Json &legacy = m_defaults->value(kLegacyGrantKey);
        if (legacy.is_string())
            return json::toQString(legacy);
    }
    return std::nullopt;
}

std::optional<QString> NimboWorkspaceHost::pathFor(const QString &workerId) const
{
    const Dictionary dictionary = readDictionary(*m_defaults, kPathsKey, kLegacyPathKey);
    // An empty stored path counts as none.
    if (const auto it = dictionary.constFind(workerId); it != dictionary.constEnd() && !it.value().isEmpty())
        return it.value();
    // kLegacyDefaultWorkerId has no fallback here, unlike in grantFor: it gets its own path once
    // beginAccess succeeds with the legacy grant.
    if (workerId == kLegacyWorkerId) {
        const Json &legacy = m_defaults->value(kLegacyPathKey);
        if (legacy.is_string())
            return json::toQString(legacy);
    }
    return std::nullopt;
}

// --- Methods ------------------------------------------------------------------------------------

QCoro::Task<MethodResult> NimboWorkspaceHost::pickWorkspace(QString workerId)
{
    // The id is taken by value, so the coroutine keeps its own copy while the dialog is open.
    QWidget *window = m_window.data();
    if (!window || !window->isVisible())
        co_return error("NO_WINDOW", text(u"无法打开目录选择器，请确保应用窗口已显示。",
                                          u"Can't open the folder chooser; make sure the app window is showing."));

    auto *dialog = new QFileDialog(window, text(u"选择星砚工作区", u"Choose a Workspace"));
    dialog->setObjectName(QStringLiteral("nimbo-workspace-picker"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, text(u"选择", u"Choose"));
    const std::optional<QString> previous = pathFor(workerId);
    // Starts in the remembered folder only if that is still a directory, otherwise in the home
    // folder.
    dialog->setDirectory(previous && QFileInfo(*previous).isDir() ? *previous : QDir::homePath());
    window->raise();
    window->activateWindow();

    // Answered when the dialog ends; a dialog destroyed with its window counts as cancelled. No
    // event loop of our own: the call waits on the application's. The dialog's result is kept
    // beside the future: awaiting a future with a value would read one that a destroyed dialog
    // never gave.
    auto closed = std::make_shared<QPromise<void>>();
    // Stays empty when the dialog is destroyed without an answer.
    auto result = std::make_shared<std::optional<int>>();
    closed->start();
    const auto finish = [closed, result](std::optional<int> answer) {
        // Runs a second time when the deleteLater() below destroys a dialog that has already
        // answered; the first answer stands.
        if (closed->future().isFinished())
            return;
        *result = answer;
        // Comes after storing the answer, because finishing lets the waiting call go on and read
        // it.
        closed->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [finish](int answer) { finish(answer); });
    QObject::connect(dialog, &QObject::destroyed, dialog, [finish] { finish(std::nullopt); });
    QPointer<QFileDialog> guard(dialog);
    QFuture<void> outcome = closed->future();
    dialog->open();
    co_await outcome;

    // The dialog may have gone while the call waited; its selection can only be read if it still
    // exists.
    if (!guard)
        co_return MethodResult::nothing();
    // An empty result compares unequal to Accepted, so it counts as a cancellation.
    const bool accepted = *result == QDialog::Accepted;
    const QString folder =
        accepted ? resolvedChosenFolder(guard->selectedFiles().value(0), guard->directory().absolutePath()) : QString();
    guard->deleteLater();
    // Cancelling, or a folder that is no longer a directory, is answered with nothing and not with
    // an error; the stored grant stays as it was.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        co_return MethodResult::nothing();
    co_return saveWorkspace(folder, workerId);
}

// Reads both dictionaries, replaces this Worker's entries and writes them in one go, so a failure
// cannot leave a new grant beside an old path. The entries of other Workers are written back as
// read.
MethodResult NimboWorkspaceHost::saveWorkspace(const QString &folder, const QString &workerId)
{
    Dictionary grantDictionary = readDictionary(*m_defaults, kGrantsKey, kLegacyGrantKey);
    Dictionary pathDictionary = readDictionary(*m_defaults, kPathsKey, kLegacyPathKey);
    grantDictionary.insert(workerId, folder);
    pathDictionary.insert(workerId, folder);
    QList<HostDefaults::Change> changes{{kGrantsKey, toJson(grantDictionary)}, {kPathsKey, toJson(pathDictionary)}};
    // The single values are kept equal to the dictionary entries, since grantFor and pathFor fall
    // back to them for this id.
    if (workerId == kLegacyWorkerId) {
        changes.append({kLegacyGrantKey, json::fromString(folder)});
        changes.append({kLegacyPathKey, json::fromString(folder)});
    }
    try {
        m_defaults->write(changes);
    } catch (const StateError &failure) {
        // A failed write leaves the settings in memory unchanged, so the previous grant, if there
        // was one, still applies.
        return error("BOOKMARK_FAILED",
                     text(u"无法保存工作区授权：", u"Can't save the workspace grant: ") + failure.text());
    }
    // Accesses still open for the Worker stay as they are.
    return MethodResult::value(folder);
}

MethodResult NimboWorkspaceHost::clearWorkspace(const QString &workerId)
{
    // Nothing to release on this platform: closing the accesses is forgetting their count.
    m_openAccesses.remove(workerId);
    Dictionary grantDictionary = readDictionary(*m_defaults, kGrantsKey, kLegacyGrantKey);
    Dictionary pathDictionary = readDictionary(*m_defaults, kPathsKey, kLegacyPathKey);
    grantDictionary.remove(workerId);
    pathDictionary.remove(workerId);
    QList<HostDefaults::Change> changes{{kGrantsKey, toJson(grantDictionary)}, {kPathsKey, toJson(pathDictionary)}};
    // If the single values stayed, the fallbacks in grantFor and pathFor would still find the
    // folder that was just forgotten.
    if (workerId == kLegacyWorkerId) {
        changes.append({kLegacyGrantKey, std::nullopt});
        changes.append({kLegacyPathKey, std::nullopt});
    }
    try {
        m_defaults->write(changes);
    } catch (const StateError &failure) {
        // Forgetting must never fail the caller (it runs while a Worker is deleted).
        qCWarning(lcPlatform).noquote() << "Could not forget the workspace of" << workerId << ":" << failure.text();
    }
    return MethodResult::nothing();
}

// Hands the grant and path of fromWorkerId to workerId, replacing what the target had. The
// target's own open accesses are left alone.
MethodResult NimboWorkspaceHost::moveWorkspace(const QVariant &arguments, const QString &workerId)
{
    const QVariant from = arguments.typeId() == QMetaType::QVariantMap
                              ? arguments.toMap().value(QStringLiteral("fromWorkerId"))
                              : QVariant();
    const QString fromId = from.typeId() == QMetaType::QString ? from.toString().trimmed() : QString();
    // A call without a target id arrives here as kLegacyWorkerId, so this test refuses it as well.
    if (fromId.isEmpty() || workerId == kLegacyWorkerId)
        return error("INVALID_WORKER", text(u"缺少要移交的工作区授权。", u"No workspace grant to hand over."));
    // Tested before the grant is looked up: moving a Worker onto itself succeeds even if it has
    // none.
    if (fromId == workerId)
        return MethodResult::nothing();
    Dictionary grantDictionary = readDictionary(*m_defaults, kGrantsKey, kLegacyGrantKey);
    Dictionary pathDictionary = readDictionary(*m_defaults, kPathsKey, kLegacyPathKey);
    const auto grant = grantDictionary.constFind(fromId);
    if (grant == grantDictionary.constEnd())
        return error("NOT_SELECTED",
                     text(u"请先在设置中选择星砚的工作区。", u"Choose the workspace in Settings first."));
    // Copied before the removal below, which makes the iterator invalid.
    const QString folder = grant.value();
    grantDictionary.remove(fromId);
    grantDictionary.insert(workerId, folder);
    // take() gives an empty text when no path was stored; the granted folder then serves as the
    // path. A grant "/w" without a path leaves the target with "/w" for both.
    const QString path = pathDictionary.take(fromId);
    pathDictionary.insert(workerId, path.isEmpty() ? folder : path);
    try {
        // Removal and insertion reach the file in a single replacement, so it never shows the
        // grant under both ids or under neither.
        m_defaults->write({{kGrantsKey, toJson(grantDictionary)}, {kPathsKey, toJson(pathDictionary)}});
    } catch (const StateError &failure) {
        return error("BOOKMARK_FAILED",
                     text(u"无法保存工作区授权：", u"Can't save the workspace grant: ") + failure.text());
    }
    // Nothing works in a draft's folder: its accesses are only counts to forget.
    m_openAccesses.remove(fromId);
    return MethodResult::nothing();
}

MethodResult NimboWorkspaceHost::workspacePath(const QString &workerId) const
{
    // Answers from the stored text alone, without checking that the folder exists or can be used;
    // beginAccess does that.
    if (const auto path = pathFor(workerId))
        return MethodResult::value(*path);
    return MethodResult::nothing();
}

// The checks run from the stored grant to the folder on disk, each with its own error code.
// Nothing is counted until all have passed, so a refused call needs no matching endAccess.
MethodResult NimboWorkspaceHost::beginAccess(const QString &workerId)
{
    const std::optional<QString> grant = grantFor(workerId);
    if (!grant)
        return error("NOT_SELECTED",
                     text(u"请先在设置中选择星砚的工作区。", u"Choose the workspace in Settings first."));
    // A relative path would depend on the process's working directory, so it is refused before
    // cleaning.
    if (!QDir::isAbsolutePath(*grant)) {
        return error("BOOKMARK_RESOLVE_FAILED",
                     text(u"无法解析工作区授权：“%1”不是绝对路径。",
                          u"Can't resolve the workspace grant: \"%1\" is not an absolute path.")
                         .arg(*grant));
    }
    const QString folder = QDir::cleanPath(*grant);
    if (!QFileInfo(folder).isDir())
        return error("STALE_BOOKMARK", text(u"工作区授权已过期，请重新选择该目录。",
                                            u"The workspace grant has expired; choose the folder again."));
    if (!m_canUseFolder(folder))
        return error("ACCESS_DENIED", text(u"无法访问已授权的工作区，请重新选择该目录。",
                                           u"Can't access the granted workspace; choose the folder again."));

    // Creates the entry at the Worker's first access. Later ones add to the same count, and the
    // path is that of the latest.
    OpenAccess &access = m_openAccesses[workerId];
    access.path = folder;
    ++access.count;

    // The resolved path is remembered for the Worker (this is how the Worker made from the
    // one-folder configuration gets a path of its own). Only a change is written.
    Dictionary pathDictionary = readDictionary(*m_defaults, kPathsKey, kLegacyPathKey);
    const bool legacy = workerId == kLegacyWorkerId;
    // This refers into the settings held in memory, so it is compared here, before write()
    // replaces them.
    const Json &legacyPath = m_defaults->value(kLegacyPathKey);
    const bool legacyCurrent = legacyPath.is_string() && json::toQString(legacyPath) == folder;
    // Repeated accesses to an unchanged folder leave the file alone. The legacy Worker also needs
    // its single value to match: with "/w" in the dictionary but no single path, both are written.
    if (pathDictionary.value(workerId) != folder || (legacy && !legacyCurrent)) {
        pathDictionary.insert(workerId, folder);
        QList<HostDefaults::Change> changes{{kPathsKey, toJson(pathDictionary)}};
        if (legacy)
            changes.append({kLegacyPathKey, json::fromString(folder)});
        try {
            m_defaults->write(changes);
        } catch (const StateError &failure) {
            // The access itself stands; only the remembered path is older.
            qCWarning(lcPlatform).noquote()
                << "Could not remember the workspace path of" << workerId << ":" << failure.text();
        }
    }
    return MethodResult::value(folder);
}

MethodResult NimboWorkspaceHost::endAccess(const QString &workerId)
{
    const auto it = m_openAccesses.find(workerId);
    // Two begins need two ends: the count goes from 2 to 1, then the entry is erased. An end
    // without a begin is ignored, so the count does not go below zero.
    if (it != m_openAccesses.end() && it->count > 0) {
        if (it->count == 1)
            m_openAccesses.erase(it);
        else
            --it->count;
    }
    return MethodResult::nothing();
}

MethodResult NimboWorkspaceHost::launchInTerminal(const QVariant &arguments)
{
    const QVariant command =
        arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap().value(QStringLiteral("command")) : QVariant();
    const QString trimmed = command.typeId() == QMetaType::QString ? command.toString().trimmed() : QString();
    // A command that is missing, blank or not a text never reaches the launcher.
    if (trimmed.isEmpty())
        return error("INVALID_COMMAND", text(u"缺少要在终端中执行的命令。", u"No command to run in the terminal."));
    // The launcher returns nothing on success and a text on failure; a blank text is replaced by a
    // general message, so the caller has something to show.
    if (const std::optional<QString> failure = m_launchTerminal(trimmed)) {
        return error("LAUNCH_FAILED", failure->trimmed().isEmpty()
                                          ? text(u"无法打开终端窗口。", u"Can't open a terminal window.")
                                          : failure->trimmed());
    }
    return MethodResult::nothing();
}

} // namespace vellora::runner
