#pragma once

#include "api_error.h"
#include "collections.h"
#include "database.h"
#include "server_settings.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vellora::server {

inline constexpr const char *kSyncRecordsCollectionName = "sync_records";
const std::string &syncRecordsCollectionId();
const CollectionTable &syncRecordsTable();

// The collection "sync_records". Every call is limited to the records of `owner`, the verified
// session's user. Writes of one owner take turns (a lock on the owner's user row), which keeps
// "server_updated_at" strictly increasing per owner and makes the quota checks exact.
// One write of a batch: a create, or an update of the record `id`.
struct BatchWrite
{
    bool create = true;
    std::string id;
    nlohmann::json body;
};

// A refused write of a batch: `index` names it, `error` is what its single route would answer.
struct BatchEntryError
{
    std::size_t index;
    ApiError error;
};

class SyncRecords
{
public:
    SyncRecords(Database &database, const ServerSettings &settings);

    // JSON text: pages can be large, and the stored payloads go out as they are.
    std::string list(const std::string &owner, const ListQuery &query) const;
    nlohmann::json view(const std::string &owner, const std::string &id) const;
    // The stored record as JSON text. With `tokenKey`, the owner's token key is checked in the
    // write's own transaction (401 when the owner is gone or the key changed).
    std::string create(const std::string &owner, const nlohmann::json &body,
                       const std::string *tokenKey = nullptr) const;
    std::string update(const std::string &owner, const std::string &id, const nlohmann::json &body,
                       const std::string *tokenKey = nullptr) const;
    void remove(const std::string &owner, const std::string &id) const;
    // All `writes` in one transaction, the answers (JSON text) in order; the first refused write
    // rolls all of them back and is thrown as a BatchEntryError.
    std::vector<std::string> batch(const std::string &owner, const std::vector<BatchWrite> &writes) const;

private:
    Database &m_database;
    const ServerSettings &m_settings;
};

} // namespace vellora::server
