/*
 * Lists the tables and indexes of the server's database as pairs of a name and the SQL statement
 * that creates it; nothing is executed here. Order matters to whoever runs the list: each index
 * stands after the table it covers, so running the statements from first to last finds every table
 * in place. Each statement says IF NOT EXISTS, so going through the list again on a filled
 * database leaves its rows alone. RequestLimits keeps its counts in two of these tables,
 * "rate_events" and "auth_failures", and its sweep also clears "otps".
 */
#include "schema.h"

namespace vellora::server {

// The dialect changes only the "seq" column of "sync_records"; all other text is shared, so an
// edit has to stay valid in both SQL dialects. IF NOT EXISTS looks at the name alone: a column
// added to a statement here reaches new databases but not one that already has the table. Each
// entry's first string repeats the name inside its statement, so a rename touches both.
std::vector<SchemaObject> schemaObjects(Dialect dialect)
{
    // Both forms number rows by themselves in 64 bits. SQLite does so only for a key typed exactly
    // INTEGER, and AUTOINCREMENT keeps it from reusing numbers: after rows 1, 2 and 3, deleting 3
    // makes the next one 4, where a plain key would give 3 again.
    const std::string sequence =
        dialect == Dialect::Postgres ? "seq BIGSERIAL PRIMARY KEY" : "seq INTEGER PRIMARY KEY AUTOINCREMENT";
    // The unique indexes on "users" skip empty text, so any number of accounts can lack an e-mail
    // key or a provider id, while a second account with the same non-empty value is refused. Times
    // in milliseconds are BIGINT because PostgreSQL's 32-bit INTEGER would overflow after about 25
    // days' worth. "rate_events" has no unique key, so two requests in the same millisecond count
    // as two. No table declares a foreign key: deleting a user removes nothing elsewhere by
    // itself.
    return {
        // sync_stamp: the last "server_updated_at" handed out to this user, in milliseconds;
        // storage_bytes: the size of the user's records, for the storage quota.
        {"users", "CREATE TABLE IF NOT EXISTS users ("
                  " id TEXT PRIMARY KEY,"
                  " email TEXT NOT NULL DEFAULT '',"
                  " email_key TEXT NOT NULL DEFAULT '',"
                  " email_visibility INTEGER NOT NULL DEFAULT 0,"
                  " verified INTEGER NOT NULL DEFAULT 0,"
                  " name TEXT NOT NULL DEFAULT '',"
                  " avatar TEXT NOT NULL DEFAULT '',"
                  " password_hash TEXT NOT NULL DEFAULT '',"
                  " token_key TEXT NOT NULL,"
                  " apple_id TEXT NOT NULL DEFAULT '',"
                  " google_id TEXT NOT NULL DEFAULT '',"
                  " wechat_id TEXT NOT NULL DEFAULT '',"
                  " sync_stamp BIGINT NOT NULL DEFAULT 0,"
                  " storage_bytes BIGINT NOT NULL DEFAULT 0,"
                  " created TEXT NOT NULL,"
                  " updated TEXT NOT NULL,"
                  " created_ms BIGINT NOT NULL)"},
        {"users_email_key",
         "CREATE UNIQUE INDEX IF NOT EXISTS users_email_key ON users (email_key) WHERE email_key <> ''"},
        // One account per provider identity.
        {"users_apple_id", "CREATE UNIQUE INDEX IF NOT EXISTS users_apple_id ON users (apple_id) WHERE apple_id <> ''"},
        {"users_google_id",
         "CREATE UNIQUE INDEX IF NOT EXISTS users_google_id ON users (google_id) WHERE google_id <> ''"},
        {"users_wechat_id",
         "CREATE UNIQUE INDEX IF NOT EXISTS users_wechat_id ON users (wechat_id) WHERE wechat_id <> ''"},
        {"sync_records", "CREATE TABLE IF NOT EXISTS sync_records (" + sequence
                             + ","
                               " id TEXT NOT NULL UNIQUE,"
                               " owner TEXT NOT NULL,"
                               " entity_type TEXT NOT NULL,"
                               " record_id TEXT NOT NULL,"
                               " revision BIGINT NOT NULL DEFAULT 0,"
                               " updated_at TEXT NOT NULL DEFAULT '',"
                               " deleted_at TEXT NOT NULL DEFAULT '',"
                               " payload TEXT NOT NULL DEFAULT 'null',"
                               " operation_id TEXT NOT NULL DEFAULT '',"
                               " server_updated_at TEXT NOT NULL,"
                               " created TEXT NOT NULL,"
                               " updated TEXT NOT NULL,"
                               " size_bytes BIGINT NOT NULL DEFAULT 0)"},
        {"sync_records_key",
         "CREATE UNIQUE INDEX IF NOT EXISTS sync_records_key ON sync_records (owner, entity_type, record_id)"},
        {"sync_records_pull",
         "CREATE INDEX IF NOT EXISTS sync_records_pull ON sync_records (owner, server_updated_at)"},
        {"otps", "CREATE TABLE IF NOT EXISTS otps ("
                 " id TEXT PRIMARY KEY,"
                 " user_id TEXT NOT NULL,"
                 " purpose TEXT NOT NULL,"
                 " email TEXT NOT NULL,"
                 " code_hash TEXT NOT NULL,"
                 " attempts INTEGER NOT NULL DEFAULT 0,"
                 " expires_ms BIGINT NOT NULL)"},
        {"otps_user", "CREATE INDEX IF NOT EXISTS otps_user ON otps (user_id)"},
        {"rate_events", "CREATE TABLE IF NOT EXISTS rate_events (key TEXT NOT NULL, at_ms BIGINT NOT NULL)"},
        {"rate_events_key", "CREATE INDEX IF NOT EXISTS rate_events_key ON rate_events (key, at_ms)"},
        {"rate_events_at", "CREATE INDEX IF NOT EXISTS rate_events_at ON rate_events (at_ms)"},
        {"otps_expiry", "CREATE INDEX IF NOT EXISTS otps_expiry ON otps (expires_ms)"},
        // Wrong passwords per identity ("password:…") and per client address ("password-address:…").
        {"auth_failures", "CREATE TABLE IF NOT EXISTS auth_failures ("
                          " key TEXT PRIMARY KEY,"
                          " failures BIGINT NOT NULL,"
                          " first_ms BIGINT NOT NULL,"
                          " last_ms BIGINT NOT NULL,"
                          " blocked_until_ms BIGINT NOT NULL)"},
        {"auth_failures_last", "CREATE INDEX IF NOT EXISTS auth_failures_last ON auth_failures (last_ms)"},
        // One grant per task and queue round: queued_at is the to-do's queue time when it was granted.
        {"nimbo_claims", "CREATE TABLE IF NOT EXISTS nimbo_claims ("
                         " owner TEXT NOT NULL,"
                         " task_id TEXT NOT NULL,"
                         " queued_at TEXT NOT NULL,"
                         " device_id TEXT NOT NULL,"
                         " execution_id TEXT NOT NULL,"
                         " worker_id TEXT NOT NULL DEFAULT '',"
                         " claimed_ms BIGINT NOT NULL,"
                         " PRIMARY KEY (owner, task_id))"},
        // user_id '' is a mail to everyone.
        {"system_mails", "CREATE TABLE IF NOT EXISTS system_mails ("
                         " id TEXT PRIMARY KEY,"
                         " user_id TEXT NOT NULL,"
                         " category TEXT NOT NULL DEFAULT 'system',"
                         " title TEXT NOT NULL DEFAULT '',"
                         " body TEXT NOT NULL DEFAULT '',"
                         " created_ms BIGINT NOT NULL)"},
        {"system_mails_user", "CREATE INDEX IF NOT EXISTS system_mails_user ON system_mails (user_id, created_ms)"},
    };
}

} // namespace vellora::server
