#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/sync/sync_operation.h"
#include "domain/sync/sync_record.h"
#include "domain/todo/todo.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vellora {

// The owner of the workspace while nobody is signed in.
inline constexpr QStringView kGuestOwnerId = u"__guest__";

// One owner's complete local data set, swapped in and out when the signed-in owner changes.
// Lists and Workers stay raw JSON objects: this value only carries them.
struct AccountLocalWorkspace
{
    QList<Todo> todos{};
    QList<SyncRecord> records{};
    QList<SyncOperation> outbox{};
    std::optional<DateTime> cursor{};
    // Each a list in its catalogue JSON form.
    QList<Json> categories{};
    // Each a Worker's synced form plus "workspacePath".
    QList<Json> nimboWorkers{};

    bool isEmpty() const;

    // "todos", "records", "outbox", "cursor" (null when none), "categories", "nimboWorkers".
    Json toJson() const;
    // Throws FormatError only when `json` is not an object. A key that is absent or of another
    // kind gives an empty list; an element that cannot be read, or a cursor that is not a date,
    // is skipped and logged, and counted in `skipped` when given.
    static AccountLocalWorkspace fromJson(const Json &json, qsizetype *skipped = nullptr);

    friend bool operator==(const AccountLocalWorkspace &, const AccountLocalWorkspace &) = default;
};

// A guest's data merged into an account.
struct AccountWorkspaceMerge
{
    AccountLocalWorkspace workspace{};
    // The to-dos taken from the guest.
    QSet<QString> mergedTodoIds{};
};

// The kind of owner change between the loaded data and the signed-in user. Compared, never stored.
enum class AccountWorkspaceSwitchKind { none, bindCurrent, logoutToGuest, loginFromGuest, switchAccount };

// `ready`: the sign-in check after loading has finished. An empty id counts as none.
AccountWorkspaceSwitchKind classifyAccountWorkspaceSwitch(bool ready, const std::optional<QString> &loadedOwnerId,
                                                          const std::optional<QString> &signedInUserId);

// The account's data plus the guest's to-dos the account lacks (by id, deleted ones too), the
// guest lists those to-dos use that the account lacks, and the guest outbox operations for
// record keys the account has not queued. Records, cursor and Workers stay the account's.
AccountWorkspaceMerge mergeGuestIntoAccount(const AccountLocalWorkspace &account, const AccountLocalWorkspace &guest);

// The guest has unpushed changes, or the merge would take at least one of its to-dos.
bool needsGuestMergePrompt(const AccountLocalWorkspace &account, const AccountLocalWorkspace &guest);

// The remote to-dos in their order, then the local ones whose id no remote to-do has.
QList<Todo> unionRemoteAndLocalOnly(const QList<Todo> &local, const QList<Todo> &remote);

} // namespace vellora
