/*
 * Saves and restores the local data of one owner, an account or the guest, and holds the rules for
 * moving between owners. classifyAccountWorkspaceSwitch names the kind of change,
 * needsGuestMergePrompt tells whether the guest has something to offer, and mergeGuestIntoAccount
 * combines the two workspaces. The merge helpers match entries by id or record key, let the
 * account or remote side win, and return new values without changing their inputs.
 */
#include "domain/sync/account_local_workspace.h"

#include "core/errors.h"
#include "core/logging.h"

namespace vellora {

namespace {

template<typename T, typename Write>
Json writeList(const QList<T> &items, Write write)
{
    Json array = Json::array();
    for (const T &item : items)
        array.push_back(write(item));
    return array;
}

// Element by element: one unreadable element must not cost the owner the rest of the list.
template<typename T, typename Read>
QList<T> readList(const Json &json, const char *key, Read read, qsizetype &skipped)
{
    QList<T> items;
    const auto it = json.find(key);
    // A missing key or a value that is not an array gives an empty list and does not add to the
    // skipped count.
    if (it == json.end() || !it->is_array())
        return items;
    items.reserve(static_cast<qsizetype>(it->size()));
    qsizetype index = 0;
    for (const Json &element : *it) {
        try {
            // Only a FormatError skips an element; another exception leaves the function and ends
            // the whole read.
            items.append(read(element));
        } catch (const FormatError &error) {
            ++skipped;
            qCWarning(lcData).noquote() << "Workspace: skipped unreadable element" << index << "of" << key << ":"
                                        << error.text();
        }
        // Advances for failed elements too, so the logged index is the position in the stored
        // array.
        ++index;
    }
    return items;
}

// Categories and Workers stay as raw JSON. Only their being an object is checked, and the element
// is returned whole, so fields this code does not know survive a load and save.
Json requireMap(const Json &element)
{
    json::requireObject(element, "A list or Worker entry");
    return element;
}

// A list map's id; a missing or non-text id counts as none.
std::optional<QString> mapId(const Json &map)
{
    const auto it = map.find("id");
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return json::toQString(*it);
}

bool isBlank(const std::optional<QString> &id)
{
    return !id || id->isEmpty();
}

} // namespace

bool AccountLocalWorkspace::isEmpty() const
{
    // A cursor alone makes a workspace non-empty, even with every list empty.
    return todos.isEmpty() && records.isEmpty() && outbox.isEmpty() && !cursor && categories.isEmpty()
           && nimboWorkers.isEmpty();
}

Json AccountLocalWorkspace::toJson() const
{
    Json json = Json::object();
    json["todos"] = writeList(todos, [](const Todo &todo) { return todo.toJson(); });
    json["records"] = writeList(records, [](const SyncRecord &record) { return record.toJson(); });
    json["outbox"] = writeList(outbox, [](const SyncOperation &operation) { return operation.toJson(); });
    json["cursor"] = json::fromOptionalDateTime(cursor);
    json["categories"] = writeList(categories, [](const Json &map) { return map; });
    json["nimboWorkers"] = writeList(nimboWorkers, [](const Json &map) { return map; });
    return json;
}

AccountLocalWorkspace AccountLocalWorkspace::fromJson(const Json &json, qsizetype *skipped)
{
    json::requireObject(json, "A workspace snapshot");
    qsizetype dropped = 0;
    // All five reads add to the same counter, so the caller gets one total for the snapshot.
    AccountLocalWorkspace workspace{
        .todos = readList<Todo>(json, "todos", &Todo::fromJson, dropped),
        .records = readList<SyncRecord>(json, "records", &SyncRecord::fromJson, dropped),
        .outbox = readList<SyncOperation>(json, "outbox", &SyncOperation::fromJson, dropped),
        .cursor = std::nullopt,
        .categories = readList<Json>(json, "categories", &requireMap, dropped),
        .nimboWorkers = readList<Json>(json, "nimboWorkers", &requireMap, dropped),
    };
    // A lost cursor costs only a pull from the beginning.
    try {
        // Read in its own try block so that a bad cursor does not discard the lists already
        // loaded. It counts as one skipped entry.
        workspace.cursor = json::optionalDateTime(json, "cursor");
    } catch (const FormatError &error) {
        ++dropped;
        qCWarning(lcData).noquote() << "Workspace: skipped unreadable cursor:" << error.text();
    }
    // The caller may pass null when it does not need the count. If the snapshot is not an object,
    // the throw above leaves the caller's value untouched.
    if (skipped)
        *skipped = dropped;
    return workspace;
}

AccountWorkspaceSwitchKind classifyAccountWorkspaceSwitch(bool ready, const std::optional<QString> &loadedOwnerId,
                                                          const std::optional<QString> &signedInUserId)
{
    if (!ready)
        return AccountWorkspaceSwitchKind::none;
    // Tested before the signed-in user, so data without an owner is bound whoever is signed in.
    // The lines below rely on this check when they dereference loadedOwnerId.
    if (isBlank(loadedOwnerId))
        return AccountWorkspaceSwitchKind::bindCurrent;
    const bool signedIn = !isBlank(signedInUserId);
    // signedInUserId is read only behind signedIn, as it may hold nothing. Nothing changes when
    // the owner already matches: the same user, or the guest while signed out.
    if ((signedIn && *loadedOwnerId == *signedInUserId) || (!signedIn && *loadedOwnerId == kGuestOwnerId))
        return AccountWorkspaceSwitchKind::none;
    if (!signedIn)
        return AccountWorkspaceSwitchKind::logoutToGuest;
    // With user "b" signed in, guest data gives loginFromGuest and data owned by "a" gives
    // switchAccount. With nobody signed in, data of "a" has already returned logoutToGuest.
    if (*loadedOwnerId == kGuestOwnerId)
        return AccountWorkspaceSwitchKind::loginFromGuest;
    return AccountWorkspaceSwitchKind::switchAccount;
}

AccountWorkspaceMerge mergeGuestIntoAccount(const AccountLocalWorkspace &account, const AccountLocalWorkspace &guest)
{
    QSet<QString> accountTodoIds;
    for (const Todo &todo : account.todos)
        accountTodoIds.insert(todo.id);

    // Starts as a copy of the account, so the account's cursor, records and Workers stay as they
    // are. Of the guest's data only to-dos, lists and outbox entries are added.
    AccountWorkspaceMerge merge{.workspace = account, .mergedTodoIds = {}};
    QSet<QString> usedListIds;
    for (const Todo &todo : guest.todos) {
        // On a shared id the account's to-do stays, and the guest's is neither copied nor listed
        // in mergedTodoIds.
        if (accountTodoIds.contains(todo.id))
            continue;
        merge.workspace.todos.append(todo);
        merge.mergedTodoIds.insert(todo.id);
        // Collected only from the to-dos that were added, so guest lists that none of them uses
        // are not brought along.
        for (const QString &listId : todo.membershipCategoryIds())
            usedListIds.insert(listId);
    }

    QSet<QString> accountListIds;
    for (const Json &map : account.categories)
        accountListIds.insert(mapId(map).value_or(QString()));
    for (const Json &map : guest.categories) {
        const auto id = mapId(map);
        // A guest list without a text id is left out, since no to-do can be matched to it.
        if (id && usedListIds.contains(*id) && !accountListIds.contains(*id))
            merge.workspace.categories.append(map);
    }

    QSet<QString> queuedKeys;
    for (const SyncOperation &operation : account.outbox)
        queuedKeys.insert(operation.record.key());
    for (const SyncOperation &operation : guest.outbox) {
        // The key set covers the account's queue only and does not grow in this loop, so several
        // guest operations on one record are all kept, in their order.
        if (!queuedKeys.contains(operation.record.key()))
            merge.workspace.outbox.append(operation);
    }
    return merge;
}

bool needsGuestMergePrompt(const AccountLocalWorkspace &account, const AccountLocalWorkspace &guest)
{
    // Unsent guest changes are enough to ask, even if the account already has every guest to-do.
    if (!guest.outbox.isEmpty())
        return true;
    QSet<QString> accountTodoIds;
    for (const Todo &todo : account.todos)
        accountTodoIds.insert(todo.id);
    for (const Todo &todo : guest.todos) {
        // Only ids are compared: a to-do that both sides hold with different content does not
        // cause a prompt by itself.
        if (!accountTodoIds.contains(todo.id))
            return true;
    }
    return false;
}

QList<Todo> unionRemoteAndLocalOnly(const QList<Todo> &local, const QList<Todo> &remote)
{
    QSet<QString> remoteIds;
    for (const Todo &todo : remote)
        remoteIds.insert(todo.id);
    // Remote to-dos come first and win on a shared id. Local [a, b] and remote [b, c] give [b, c,
    // a], with b in its remote form.
    QList<Todo> result = remote;
    for (const Todo &todo : local) {
        if (!remoteIds.contains(todo.id))
            result.append(todo);
    }
    return result;
}

} // namespace vellora
