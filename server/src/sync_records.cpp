/*
 * Stores each owner's synced records and answers with them as JSON text, while keeping two
 * counters on the owner's users row in step: a stamp that rises with every create or update, and
 * the bytes in use. A write first checks what it can of the body, then runs in a transaction that
 * locks the owner's row, writes the record, moves both counters in an OwnerState and saves them
 * once at the end. A batch does the same for many writes over one shared OwnerState, so they all
 * succeed or none do. Lists and write answers copy the stored payload text as it is; only a single
 * view parses it.
 */
#include "sync_records.h"

#include "api_error.h"
#include "crypto.h"
#include "text_util.h"
#include "time_util.h"

#include <algorithm>
#include <cmath>

namespace vellora::server {

namespace {

// The order is a contract: readRow and appendListedRow fetch columns by position, so a column put
// in the middle shifts every later index in both. New columns belong at the end, after size_bytes
// at index 12.
const char *const kColumns = "id, owner, entity_type, record_id, revision, updated_at, deleted_at, payload, "
                             "operation_id, server_updated_at, created, updated, size_bytes";

// size_bytes is selected with the other columns but is not listed here, and toJson and
// appendRecordText leave it out as well, so no record written by this code shows it.
const std::vector<CollectionField> kFields = {
    {"id", "id", FieldType::Text},
    {"owner", "owner", FieldType::Text},
    {"entity_type", "entity_type", FieldType::Text},
    {"record_id", "record_id", FieldType::Text},
    {"revision", "revision", FieldType::Number},
    {"updated_at", "updated_at", FieldType::Date},
    {"deleted_at", "deleted_at", FieldType::Date},
    {"payload", "payload", FieldType::Json},
    {"operation_id", "operation_id", FieldType::Text},
    {"server_updated_at", "server_updated_at", FieldType::Date},
    {"created", "created", FieldType::Date},
    {"updated", "updated", FieldType::Date},
};

// Limits of the application's own editors, counted in UTF-16 units after trimming.
constexpr std::size_t kTitleLimit = 100;
constexpr std::size_t kNoteLimit = 280;
constexpr std::size_t kSubtaskTitleLimit = 60;
constexpr std::size_t kSystemPromptLimit = 2000;
constexpr std::size_t kListNameLimit = 20;
// Counts entries of a categories array, not characters. The refusal message in checkContent spells
// out 100, so both have to change together.
constexpr std::size_t kListLimit = 100;
// Measured on the text as sent, without trimming, for entity_type, record_id and operation_id. The
// message in applyBody spells out 255 separately from this constant.
constexpr std::size_t kTextFieldLimit = 255;

// One sync_records row with its own copies of the text. The payload is kept as JSON text and
// starts as "null", so a create that sends no payload still stores valid JSON. An empty deletedAt
// marks a live record.
struct Row
{
    std::string id;
    std::string owner;
    std::string entityType;
    std::string recordId;
    std::int64_t revision = 0;
    std::string updatedAt;
    std::string deletedAt;
    std::string payload = "null";
    std::string operationId;
    std::string serverUpdatedAt;
    std::string created;
    std::string updated;
    std::int64_t sizeBytes = 0;
};

// The indexes follow kColumns, so the query behind `db` must select exactly that list in that
// order.
Row readRow(const DbRow &db)
{
    Row row;
    row.id = db.text(0);
    row.owner = db.text(1);
    row.entityType = db.text(2);
    row.recordId = db.text(3);
    row.revision = db.integer(4);
    row.updatedAt = db.text(5);
    row.deletedAt = db.text(6);
    row.payload = db.text(7);
    row.operationId = db.text(8);
    row.serverUpdatedAt = db.text(9);
    row.created = db.text(10);
    row.updated = db.text(11);
    row.sizeBytes = db.integer(12);
    return row;
}

nlohmann::json toJson(const Row &row)
{
    auto payload = nlohmann::json::parse(row.payload, nullptr, false);
    // Parsing runs without exceptions: text that is not JSON comes back as a discarded value and
    // is answered as null, so one bad payload does not fail the whole view.
    if (payload.is_discarded())
        payload = nullptr;
    return {{"collectionId", syncRecordsCollectionId()},
            {"collectionName", kSyncRecordsCollectionName},
            {"created", row.created},
            {"deleted_at", row.deletedAt},
            {"entity_type", row.entityType},
            {"id", row.id},
            {"operation_id", row.operationId},
            {"owner", row.owner},
            {"payload", std::move(payload)},
            {"record_id", row.recordId},
            {"revision", row.revision},
            {"server_updated_at", row.serverUpdatedAt},
            {"updated", row.updated},
            {"updated_at", row.updatedAt}};
}

// Appends `text` as a JSON string. Plain ASCII, as ids, dates and types are, is escaped here;
// anything else goes through the JSON library (which also mends malformed UTF-8).
void appendQuoted(std::string &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // The cast matters because char may be signed; a byte such as 0xC3 would then be negative and
    // never compare as 0x80 or more, and non-ASCII text would skip the library.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xf];
                out += kHex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The text fields of a record as they are written out, wherever they are held.
struct RecordText
{
    // The views own nothing, so the Row or DbRow they point into must outlive the call that writes
    // the record out.
    std::string_view id;
    std::string_view owner;
    std::string_view entityType;
    std::string_view recordId;
    std::int64_t revision = 0;
    std::string_view updatedAt;
    std::string_view deletedAt;
    std::string_view payload;
    std::string_view operationId;
    std::string_view serverUpdatedAt;
    std::string_view created;
    std::string_view updated;
};

// The same record as toJson, written directly: the stored payload is JSON text already.
void appendRecordText(std::string &text, const RecordText &record)
{
    const auto field = [&text](const char *prefix, std::string_view value) {
        text += prefix;
        appendQuoted(text, value);
    };
    // The keys are written in alphabetical order, the order in which the JSON library's default
    // object type sorts the keys of toJson. A field added to one of the two functions has to be
    // added to the other, at its sorted place here.
    field("{\"collectionId\":", syncRecordsCollectionId());
    field(",\"collectionName\":\"sync_records\",\"created\":", record.created);
    field(",\"deleted_at\":", record.deletedAt);
    field(",\"entity_type\":", record.entityType);
    field(",\"id\":", record.id);
    field(",\"operation_id\":", record.operationId);
    field(",\"owner\":", record.owner);
    text += ",\"payload\":";
    // The payload goes in without quoting or checking, so it must already be valid JSON. Writes
    // keep that true by storing the output of dump() or the default "null"; an empty one is
    // written as null, since nothing after the colon would break the whole object.
    text += record.payload.empty() ? std::string_view("null") : record.payload;
    field(",\"record_id\":", record.recordId);
    text += ",\"revision\":" + std::to_string(record.revision);
    field(",\"server_updated_at\":", record.serverUpdatedAt);
    field(",\"updated\":", record.updated);
    field(",\"updated_at\":", record.updatedAt);
    text += '}';
}

std::string toJsonText(const Row &row)
{
    std::string text;
    // The extra 512 bytes are room for the keys and the short fields, so that a large payload is
    // normally appended without the string having to grow. It is no limit: longer fields only cost
    // a reallocation.
    text.reserve(row.payload.size() + 512);
    appendRecordText(text, {row.id, row.owner, row.entityType, row.recordId, row.revision, row.updatedAt, row.deletedAt,
                            row.payload, row.operationId, row.serverUpdatedAt, row.created, row.updated});
    return text;
}

// A listed row written out as it was read: a large payload is not copied on its way.
void appendListedRow(const DbRow &row, std::string &text)
{
    const auto view = [&row](std::size_t column) {
        // A column that does not hold a string, such as a database null, becomes an empty view
        // instead of throwing, and an empty payload is then written as null by appendRecordText.
        const auto *held = std::get_if<std::string>(&row.values[column]);
        return held ? std::string_view(*held) : std::string_view();
    };
    appendRecordText(text, {view(0), view(1), view(2), view(3), row.integer(4), view(5), view(6), view(7), view(8),
                            view(9), view(10), view(11)});
}

std::int64_t sizeOf(const Row &row)
{
    return static_cast<std::int64_t>(row.payload.size() + row.entityType.size() + row.recordId.size()
                                     + row.operationId.size() + 64);
}

// Reads the writable fields present in `body` into `row`, collecting field errors.
void applyBody(const nlohmann::json &body, Row &row, nlohmann::json &errors)
{
    // A key missing from the body leaves `target` as it was, and the checks below still run on it.
    // On a create that is an empty string, so a missing required field is refused; on an update it
    // is the stored value, which passes. Numbers are accepted as their JSON text, so 42 becomes
    // "42".
    const auto text = [&](const char *key, std::string &target, bool required) {
        const auto found = body.find(key);
        if (found != body.end()) {
            if (found->is_string())
                target = found->get<std::string>();
            else if (found->is_number())
                target = found->dump();
            else if (found->is_null())
                target.clear();
            else
                errors[key] = fieldError("validation_invalid_value", "Invalid value.");
        }
        // Keeps the type error. On a create the target is still empty here, and an object sent as
        // entity_type would otherwise be reported as blank.
        if (errors.contains(key))
            return;
        if (required && target.empty())
            errors[key] = fieldError("validation_required", "Cannot be blank.");
        else if (utf16Length(target) > kTextFieldLimit)
            errors[key] = {{"code", "validation_max_text_constraint"},
                           {"message", "Must be no more than 255 character(s)."},
                           {"params", {{"max", kTextFieldLimit}}}};
    };
    const auto date = [&](const char *key, std::string &target) {
        const auto found = body.find(key);
        if (found == body.end())
            return;
        // Null and an empty string both clear the date. For deleted_at this brings a deleted
        // record back to life, and checkContent, which runs afterwards, then applies the content
        // limits to it again.
        if (found->is_null() || (found->is_string() && found->get<std::string>().empty())) {
            target.clear();
            return;
        }
        const auto parsed = found->is_string() ? parseDate(found->get<std::string>()) : std::nullopt;
        if (!parsed)
            errors[key] = fieldError("validation_invalid_date", "Must be a valid date.");
        else
            target = formatRecordDate(*parsed);
    };

    text("entity_type", row.entityType, true);
    text("record_id", row.recordId, true);
    text("operation_id", row.operationId, false);
    date("updated_at", row.updatedAt);
    date("deleted_at", row.deletedAt);
    if (const auto found = body.find("revision"); found != body.end()) {
        if (found->is_number_integer()) {
            row.revision = found->get<std::int64_t>();
        } else if (found->is_number_float() && std::isfinite(found->get<double>())
                   && std::fabs(found->get<double>()) < 9e15) {
            // The fraction is cut off toward zero, so 2.9 becomes 2. The bound of 9e15 lies just
            // under 2^53, below which a double holds every whole number exactly, and it keeps the
            // cast well inside the 64-bit range.
            row.revision = static_cast<std::int64_t>(found->get<double>());
        } else if (found->is_boolean()) {
            row.revision = found->get<bool>() ? 1 : 0;
        } else if (found->is_null()) {
            row.revision = 0;
        } else if (found->is_string()) {
            const std::string value = found->get<std::string>();
            char *end = nullptr;
            const double parsed = std::strtod(value.c_str(), &end);
            // The whole string has to be a number: "12" and "1e3" pass, "12abc" leaves `end` on
            // the a and is refused. The empty string needs its own test, because strtod stops at
            // its terminator as well and would yield 0.
            if (value.empty() || *end != '\0' || !std::isfinite(parsed) || std::fabs(parsed) >= 9e15)
                errors["revision"] = fieldError("validation_invalid_number", "Must be a valid number.");
            else
                row.revision = static_cast<std::int64_t>(parsed);
        } else {
            errors["revision"] = fieldError("validation_invalid_number", "Must be a valid number.");
        }
    }
    if (const auto found = body.find("payload"); found != body.end())
        row.payload = found->dump();
}

// The refusals the application maps: content over its editors' limits and the list limit. Only live
// records are checked, so a deletion always goes through. `given` is the payload as the request
// sent it, when it sent one (the row holds its text): it is not read again.
void checkContent(const Row &row, const nlohmann::json *given)
{
    if (!row.deletedAt.empty() || (row.entityType != "todo" && row.entityType != "todo_categories"))
        return;
    // Declared out here because `given` may point to it for the rest of the function. Parsing is
    // needed when an update sends no payload: a changed entity_type or a cleared deleted_at can
    // bring the stored one under the limits.
    nlohmann::json parsed;
    if (!given) {
        parsed = nlohmann::json::parse(row.payload, nullptr, false);
        given = &parsed;
    }
    const nlohmann::json &payload = *given;
    if (!payload.is_object())
        return;
    // Missing keys and values that are not strings count as short enough. The length is in UTF-16
    // units after trimming: a title of 100 letters and five trailing spaces passes, while 51 emoji
    // of two units each make 102 and are refused.
    const auto tooLong = [](const nlohmann::json &object, const char *key, std::size_t limit) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() && utf16Length(trimText(found->get<std::string>())) > limit;
    };
    const auto refuse = [](const std::string &field, std::size_t limit) {
        throw ApiError::badRequest("CONTENT_TOO_LONG:" + field + " (at most " + std::to_string(limit) + " characters).",
                                   {{"payload", fieldError("CONTENT_TOO_LONG:" + field, "Content too long.")}});
    };
    if (row.entityType == "todo") {
        if (tooLong(payload, "title", kTitleLimit))
            refuse("title", kTitleLimit);
        if (tooLong(payload, "note", kNoteLimit))
            refuse("note", kNoteLimit);
        if (const auto subtasks = payload.find("subtasks"); subtasks != payload.end() && subtasks->is_array()) {
            for (const auto &subtask : *subtasks) {
                // Entries that are not objects are skipped rather than refused. The first title
                // over the limit throws, and the answer does not say which subtask it was.
                if (subtask.is_object() && tooLong(subtask, "title", kSubtaskTitleLimit))
                    refuse("subtaskTitle", kSubtaskTitleLimit);
            }
        }
        if (tooLong(payload, "nimboTargetSystemPrompt", kSystemPromptLimit))
            refuse("nimboTargetSystemPrompt", kSystemPromptLimit);
    } else if (row.entityType == "todo_categories") {
        const auto categories = payload.find("categories");
        if (categories == payload.end() || !categories->is_array())
            return;
        if (categories->size() > kListLimit)
            throw ApiError::badRequest("SYNC_QUOTA_EXCEEDED: at most 100 lists.",
                                       {{"payload", fieldError("SYNC_QUOTA_EXCEEDED", "Too many lists.")}});
        for (const auto &category : *categories) {
            if (category.is_object() && tooLong(category, "name", kListNameLimit))
                refuse("listName", kListNameLimit);
        }
    }
}

// Points into `body`, which must outlive the result. Null means that no payload was sent, which
// differs from a payload that was sent as JSON null.
const nlohmann::json *payloadOf(const nlohmann::json &body)
{
    const auto found = body.find("payload");
    return found == body.end() ? nullptr : &*found;
}

bool isValidRecordId(const std::string &id)
{
    return id.size() == 15 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// The owner's counters as read under the lock. They are worked on in memory through the
// transaction, so nothing else in it may write these two columns before saveOwner does, or that
// change would be overwritten.
struct OwnerState
{
    std::int64_t syncStamp;
    std::int64_t storageBytes;
};

OwnerState lockOwner(Database &database, DbConnection &connection, const std::string &owner,
                     const std::string *tokenKey = nullptr)
{
    // The counters are read by the same query that asks for the row lock, so two writers of one
    // owner cannot both start from the same stamp and usage. When `tokenKey` is given it is
    // compared here too, so a key changed before this point is noticed inside the transaction. A
    // missing user gets the same refusal as a wrong key.
    const auto rows = connection.query(
        "SELECT sync_stamp, storage_bytes, token_key FROM users WHERE id = ?" + database.forUpdate(), {owner});
    if (rows.empty() || (tokenKey && rows.front().text(2) != *tokenKey))
        throw ApiError::unauthorized();
    return {rows.front().integer(0), rows.front().integer(1)};
}

// The conflict answer names all three parts of the record's key, as the database only reports that
// some unique index refused the row, not which field was at fault.
nlohmann::json uniqueErrors()
{
    const auto error = fieldError("validation_not_unique", "Value must be unique.");
    return {{"entity_type", error}, {"owner", error}, {"record_id", error}};
}

// Usage exactly at the quota is allowed. With a quota of 1000, going from 900 to 1000 passes and
// from 900 to 1001 is refused, while going from 1200 to 1150 passes although it is still over.
void checkQuota(std::int64_t before, std::int64_t after, std::int64_t quota)
{
    // Shrinking is always allowed, so a user over a lowered quota can still tidy up.
    if (after > quota && after > before)
        throw ApiError::badRequest("STORAGE_QUOTA_EXCEEDED: the cloud storage of this account is full.",
                                   {{"payload", fieldError("STORAGE_QUOTA_EXCEEDED", "Storage quota exceeded.")}});
}

// Writes the record with `sql` and moves the owner's stamp and storage use along in `state` (saved
// by saveOwner); a unique-index refusal becomes the records API's conflict answer.
void storeRecord(DbConnection &connection, const std::string &sql, const DbParams &params, const char *failed,
                 OwnerState &state, std::int64_t stamp, std::int64_t usage)
{
    try {
        connection.execute(sql, params);
    } catch (const DbError &error) {
        if (error.kind() == DbError::Kind::Unique)
            throw ApiError::badRequest(failed, uniqueErrors());
        throw;
    }
    // Reached only once the statement has succeeded, so a refused write leaves the counters
    // untouched.
    state.syncStamp = stamp;
    state.storageBytes = usage;
}

void saveOwner(DbConnection &connection, const std::string &owner, const OwnerState &state)
{
    connection.execute("UPDATE users SET sync_stamp = ?, storage_bytes = ? WHERE id = ?",
                       {state.syncStamp, state.storageBytes, owner});
}

void refuseForeignOwner(const nlohmann::json &body, const std::string &owner, const char *message)
{
    // The owner may be left out, since the signed-in user is always the one stored. If the key is
    // present it has to match exactly; null or a number is refused as well.
    const auto found = body.find("owner");
    if (found == body.end())
        return;
    if (!found->is_string() || found->get<std::string>() != owner)
        throw ApiError::badRequest(
            message, {{"owner", fieldError("validation_invalid_owner", "The owner must be the signed-in user.")}});
}

} // namespace

const std::string &syncRecordsCollectionId()
{
    // Derived from constants only, so the id is the same on every start and on every server with
    // this collection name. Another name or prefix would change the collectionId in every answer.
    static const std::string id = "pbc_" + std::to_string(crc32(std::string("base") + kSyncRecordsCollectionName));
    return id;
}

const CollectionTable &syncRecordsTable()
{
    // kColumns and appendListedRow belong together, as the function reads the columns by position.
    // The table keeps a pointer to kFields, which lives as long as the program.
    static const CollectionTable table{
        "sync_records", kColumns,        &kFields,     "owner",
        "seq",          appendListedRow, "size_bytes", "SELECT storage_bytes FROM users WHERE id = ?"};
    return table;
}

SyncRecords::SyncRecords(Database &database, const ServerSettings &settings)
    : m_database(database)
    , m_settings(settings)
{}

std::string SyncRecords::list(const std::string &owner, const ListQuery &query) const
{
    return listRecords(m_database, syncRecordsTable(), owner, query, listLimitsOf(m_settings));
}

nlohmann::json SyncRecords::view(const std::string &owner, const std::string &id) const
{
    auto connection = m_database.acquire();
    // The owner is part of the condition, so another user's record gives the same not-found answer
    // as an id that does not exist.
    const auto rows = connection->query(
        std::string("SELECT ") + kColumns + " FROM sync_records WHERE id = ? AND owner = ?", {id, owner});
    if (rows.empty())
        throw ApiError::notFound();
    return toJson(readRow(rows.front()));
}

namespace {

// Checks a create's body before any transaction; fills in the id.
Row prepareCreate(const std::string &owner, const nlohmann::json &body, bool &clientId)
{
    const char *const failed = "Failed to create record.";
    refuseForeignOwner(body, owner, failed);
    Row row;
    row.owner = owner;
    nlohmann::json errors = nlohmann::json::object();
    applyBody(body, row, errors);
    // An empty string counts as no id, so the server makes one. Any other value, null included,
    // must be a valid id. The error joins those of applyBody, so the client hears of all bad
    // fields at once.
    if (const auto id = body.find("id"); id != body.end() && !(id->is_string() && id->get<std::string>().empty())) {
        if (!id->is_string() || !isValidRecordId(id->get<std::string>()))
            errors["id"] = fieldError("validation_invalid_format", "Invalid value format.");
        else
            row.id = id->get<std::string>();
    }
    if (!errors.empty())
        throw ApiError::badRequest(failed, errors);
    // Runs only after the field errors have been thrown, because it relies on an accepted
    // entity_type and deleted_at.
    checkContent(row, payloadOf(body));
    clientId = !row.id.empty();
    if (!clientId)
        row.id = newOrderedRecordId(nowMs());
    row.sizeBytes = sizeOf(row);
    return row;
}

// Both writers work on the owner's locked `state`; the caller saves it once (saveOwner).
Row insertRecord(DbConnection &connection, const ServerSettings &settings, OwnerState &state, Row row, bool clientId)
{
    const char *const failed = "Failed to create record.";
    // A second record of the same key is caught by the unique index below; only an id the
    // client chose needs a look of its own.
    if (clientId && !connection.query("SELECT 1 FROM sync_records WHERE id = ?", {row.id}).empty())
        throw ApiError::badRequest(failed, {{"id", fieldError("validation_not_unique", "Value must be unique.")}});
    // Starts from the running total in `state`, not from the database, so the earlier writes of a
    // batch count toward the quota although users has not been updated yet.
    const std::int64_t usage = state.storageBytes + row.sizeBytes;
    checkQuota(state.storageBytes, usage, settings.storageQuotaBytes);
    // The stamp always moves past the owner's last one, even when several writes fall into one
    // millisecond or the clock steps back. With the clock at 5000 and a last stamp of 5000 the
    // record gets 5001, and the next one in the same batch 5002. server_updated_at can therefore
    // run slightly ahead of created and updated, which use the plain clock.
    const std::int64_t stamp = std::max(nowMs(), state.syncStamp + 1);
    row.serverUpdatedAt = formatRecordDate(stamp);
    row.created = row.updated = formatRecordDate(nowMs());
    storeRecord(connection,
                "INSERT INTO sync_records (id, owner, entity_type, record_id, revision, updated_at, deleted_at, "
                "payload, operation_id, server_updated_at, created, updated, size_bytes) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {row.id, row.owner, row.entityType, row.recordId, row.revision, row.updatedAt, row.deletedAt,
                 row.payload, row.operationId, row.serverUpdatedAt, row.created, row.updated, row.sizeBytes},
                failed, state, stamp, usage);
    return row;
}

Row updateRecord(DbConnection &connection, const ServerSettings &settings, OwnerState &state, const std::string &owner,
                 const std::string &id, const nlohmann::json &body)
{
    const char *const failed = "Failed to update record.";
    const auto rows = connection.query(
        std::string("SELECT ") + kColumns + " FROM sync_records WHERE id = ? AND owner = ?", {id, owner});
    if (rows.empty())
        throw ApiError::notFound();
    const Row before = readRow(rows.front());
    // The body is laid over the row as read in this transaction, after the owner was locked, so
    // fields the client leaves out keep their current values. `before` stays unchanged for the key
    // and size comparisons below.
    Row row = before;
    nlohmann::json errors = nlohmann::json::object();
    applyBody(body, row, errors);
    // Sending the id again is fine when it equals the one addressed; anything else, also of
    // another type, is refused.
    if (const auto newId = body.find("id"); newId != body.end() && *newId != nlohmann::json(id))
        errors["id"] = fieldError("validation_pk_change", "The record primary key cannot be changed.");
    if (!errors.empty())
        throw ApiError::badRequest(failed, errors);
    checkContent(row, payloadOf(body));
    // Looked up only when the key really changes, since otherwise the record would find itself and
    // be refused as its own duplicate.
    if ((row.entityType != before.entityType || row.recordId != before.recordId)
        && !connection
                .query("SELECT 1 FROM sync_records WHERE owner = ? AND entity_type = ? AND record_id = ?",
                       {owner, row.entityType, row.recordId})
                .empty())
        throw ApiError::badRequest(failed, uniqueErrors());
    row.sizeBytes = sizeOf(row);
    // The old size is taken out before the new one is added: at 500 bytes in use, a record growing
    // from 100 to 130 gives 530.
    const std::int64_t usage = state.storageBytes - before.sizeBytes + row.sizeBytes;
    checkQuota(state.storageBytes, usage, settings.storageQuotaBytes);
    const std::int64_t stamp = std::max(nowMs(), state.syncStamp + 1);
    row.serverUpdatedAt = formatRecordDate(stamp);
    row.updated = formatRecordDate(nowMs());
    storeRecord(connection,
                "UPDATE sync_records SET entity_type = ?, record_id = ?, revision = ?, updated_at = ?, "
                "deleted_at = ?, payload = ?, operation_id = ?, server_updated_at = ?, updated = ?, "
                "size_bytes = ? WHERE id = ? AND owner = ?",
                {row.entityType, row.recordId, row.revision, row.updatedAt, row.deletedAt, row.payload, row.operationId,
                 row.serverUpdatedAt, row.updated, row.sizeBytes, id, owner},
                failed, state, stamp, usage);
    return row;
}

} // namespace

std::string SyncRecords::create(const std::string &owner, const nlohmann::json &body, const std::string *tokenKey) const
{
    bool clientId = false;
    // Everything that needs no database is checked before the transaction, so a bad body never
    // takes the owner's lock.
    const Row row = prepareCreate(owner, body, clientId);
    // The answer is made outside the transaction: on SQLite that runs on the one writer thread.
    return toJsonText(m_database.writeFor(owner, [&](DbConnection &connection) {
        OwnerState state = lockOwner(m_database, connection, owner, tokenKey);
        Row stored = insertRecord(connection, m_settings, state, row, clientId);
        saveOwner(connection, owner, state);
        return stored;
    }));
}

std::string SyncRecords::update(const std::string &owner, const std::string &id, const nlohmann::json &body,
                                const std::string *tokenKey) const
{
    // Only the owner can be checked ahead here. The other fields are merged with the stored row,
    // so updateRecord checks them inside the transaction.
    refuseForeignOwner(body, owner, "Failed to update record.");
    return toJsonText(m_database.writeFor(owner, [&](DbConnection &connection) {
        OwnerState state = lockOwner(m_database, connection, owner, tokenKey);
        Row stored = updateRecord(connection, m_settings, state, owner, id, body);
        saveOwner(connection, owner, state);
        return stored;
    }));
}

std::vector<std::string> SyncRecords::batch(const std::string &owner, const std::vector<BatchWrite> &writes) const
{
    // Bodies are checked before the transaction, as the single routes do.
    std::vector<Row> prepared(writes.size());
    // Runs parallel to `writes` and `prepared`. Entries that are updates keep their default Row
    // and 0, which the transaction does not look at.
    std::vector<char> clientIds(writes.size(), 0);
    for (std::size_t index = 0; index < writes.size(); ++index) {
        try {
            if (writes[index].create) {
                bool clientId = false;
                prepared[index] = prepareCreate(owner, writes[index].body, clientId);
                clientIds[index] = clientId ? 1 : 0;
            } else {
                refuseForeignOwner(writes[index].body, owner, "Failed to update record.");
            }
        } catch (const ApiError &error) {
            // Adds the position in the batch, so the caller can tell which entry was refused.
            throw BatchEntryError(index, error);
        }
    }
    const std::vector<Row> stored = m_database.writeFor(
        owner,
        [&](DbConnection &connection) {
            // Locked outside the inner try, so an unauthorized owner is reported for the request
            // and not blamed on an entry.
            OwnerState state = lockOwner(m_database, connection, owner);
            std::vector<Row> answers;
            answers.reserve(writes.size());
            // Order matters: entries run as given on one connection, so an update may address a
            // record created earlier in the batch, and a second create of the same key is refused
            // by the unique index.
            for (std::size_t index = 0; index < writes.size(); ++index) {
                try {
                    answers.push_back(
                        writes[index].create
                            ? insertRecord(connection, m_settings, state, prepared[index], clientIds[index] != 0)
                            : updateRecord(connection, m_settings, state, owner, writes[index].id, writes[index].body));
                } catch (const ApiError &error) {
                    // Thrown on, so the whole batch rolls back.
                    throw BatchEntryError(index, error);
                }
            }
            saveOwner(connection, owner, state);
            return answers;
        },
        writes.size());
    std::vector<std::string> answers;
    answers.reserve(stored.size());
    for (const Row &row : stored)
        answers.push_back(toJsonText(row));
    return answers;
}

void SyncRecords::remove(const std::string &owner, const std::string &id) const
{
    // Removes the row itself, unlike an update that sets deleted_at and keeps it. Only the storage
    // use is given back; the owner's sync_stamp does not move.
    m_database.transaction(true, [&](DbConnection &connection) {
        lockOwner(m_database, connection, owner);
        // The size has to be read before the row is gone, as it is what the owner gets back.
        const auto rows =
            connection.query("SELECT size_bytes FROM sync_records WHERE id = ? AND owner = ?", {id, owner});
        if (rows.empty())
            throw ApiError::notFound();
        connection.execute("DELETE FROM sync_records WHERE id = ? AND owner = ?", {id, owner});
        // Subtracts in SQL instead of going through saveOwner, so the stamp is not written. The
        // lock taken above keeps other writers of this owner from saving an older total over it.
        connection.execute("UPDATE users SET storage_bytes = storage_bytes - ? WHERE id = ?",
                           {rows.front().integer(0), owner});
    });
}

} // namespace vellora::server
