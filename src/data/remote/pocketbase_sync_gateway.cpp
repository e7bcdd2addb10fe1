/*
 * Moves sync records between the device and the server's "sync_records" collection, and decides
 * for each pushed change whether it may replace what the server holds. Changes go up one by one or
 * as a single batch, and both ways share the same comparison and the same request body. Records
 * come down in pages ordered by "server_updated_at", one page at a time or as a full pull that
 * reads several numbered pages side by side. Such pages can overlap or shift while they are read,
 * so a full pull passes them through one join that drops repeats and fills gaps. Pushes and pulls
 * first wait for the client and need a stored token.
 */
#include "data/remote/pocketbase_sync_gateway.h"

#include "core/background.h"
#include "core/logging.h"

#include <QCoroFuture>

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>

namespace vellora {

namespace {

const QString kCollection = QStringLiteral("sync_records");

const QString kFindFilter =
    QStringLiteral("owner = {:owner} && entity_type = {:entityType} && record_id = {:recordId}");

// Takes a JSON number or a string holding one, with blanks around it allowed: " 12 " gives 12.
// Anything else throws FormatError, including null, true and an empty string, so a field that is
// present but null is not read as 0.
qint64 asInt(const Json &value)
{
    if (value.is_number()) {
        if (const auto number = json::truncatedInteger(value))
            return *number;
        throw FormatError(
            QStringLiteral("Not an integer in the signed 64-bit range: %1").arg(QString::fromStdString(value.dump())));
    }
    const QString text = value.is_string() ? json::toQString(value) : QString::fromStdString(value.dump());
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw FormatError(QStringLiteral("Not an integer: %1").arg(text));
    return parsed;
}

// Missing and null fields both become an empty string, which callers use as "not set". A value of
// another type is given as its JSON text, so the number 12 becomes "12".
QString textOf(const Json &item, const char *key)
{
    const auto found = item.find(key);
    if (found == item.end() || found->is_null())
        return {};
    return found->is_string() ? json::toQString(*found) : QString::fromStdString(found->dump());
}

// A non-empty "deleted_at" marks a tombstone.
bool isTombstone(const Json &item)
{
    return !textOf(item, "deleted_at").isEmpty();
}

// Callers catch std::exception, so the cast sorts out the client's own errors; an error of another
// kind has no status and counts as not a 404.
bool isNotFound(const std::exception &error)
{
    const auto *client = dynamic_cast<const PocketBaseClientError *>(&error);
    return client && client->status() == 404;
}

QString idOf(const Json &item)
{
    return textOf(item, "id");
}

QString recordsPath()
{
    return PocketBaseClient::recordsPath(kCollection);
}

// The id is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb" and cannot
// point to another path.
QString recordPath(const QString &id)
{
    return recordsPath() + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

PocketBaseSyncGateway::PocketBaseSyncGateway(QFuture<std::shared_ptr<PocketBaseClient>> client, const Clock &clock,
                                             Timers &timers)
    : m_client(std::move(client))
    , m_clock(clock)
    , m_timers(timers)
{}

// Converts to UTC first because the closing "Z" is written as fixed text. Parts are padded with
// zeros, so 5 March 2024, 07:08:09 and 4 ms gives "2024-03-05 07:08:09.004Z". Anything finer than
// a millisecond is not written.
QString PocketBaseSyncGateway::formatDate(const DateTime &time)
{
    const DateTime utc = time.toUtc();
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7Z")
        .arg(utc.year())
        .arg(utc.month(), 2, 10, QLatin1Char('0'))
        .arg(utc.day(), 2, 10, QLatin1Char('0'))
        .arg(utc.hour(), 2, 10, QLatin1Char('0'))
        .arg(utc.minute(), 2, 10, QLatin1Char('0'))
        .arg(utc.second(), 2, 10, QLatin1Char('0'))
        .arg(utc.millisecond(), 3, 10, QLatin1Char('0'));
}

DateTime PocketBaseSyncGateway::parseDate(const QString &text)
{
    // The reader takes PocketBase's blank between date and time as it is.
    return DateTime::parse(text).toUtc();
}

// Decides whether a pushed record may overwrite the server's one. The tests run in order: nothing
// stored, one side deleted, later "updated_at", higher revision. A full tie keeps the server's
// version, so pushing the same change twice does not write it twice.
bool PocketBaseSyncGateway::shouldReplace(const std::optional<Json> &existing, const SyncRecord &record)
{
    if (!existing)
        return true;
    // Exactly one side deleted: the deletion wins, whatever the times, as it does on the devices
    // (a later-stamped live version must not keep a deletion off the server for good).
    if (isTombstone(*existing) != record.isDeleted())
        return record.isDeleted();
    const DateTime serverTime = parseDate(textOf(*existing, "updated_at"));
    if (record.updatedAt.isAfter(serverTime))
        return true;
    if (record.updatedAt.isBefore(serverTime))
        return false;
    const auto revision = existing->find("revision");
    // Reached only when both times are equal. With server revision 4, a record at 4 is refused and
    // one at 5 replaces it. A stored record without a revision counts as 0.
    return record.revision > (revision != existing->end() ? asInt(*revision) : 0);
}

// Takes the item by rvalue because the payload is moved out of it. Whatever else is needed from
// the item must be read before this call.
SyncRecord PocketBaseSyncGateway::toSyncRecord(Json &&item)
{
    SyncRecord record;
    record.entityType = textOf(item, "entity_type");
    record.recordId = textOf(item, "record_id");
    const auto revision = item.find("revision");
    record.revision = revision != item.end() ? asInt(*revision) : 0;
    record.updatedAt = parseDate(textOf(item, "updated_at"));
    if (isTombstone(item))
        record.deletedAt = parseDate(textOf(item, "deleted_at"));
    const auto payload = item.find("payload");
    // A payload that is missing or not an object becomes an empty object, so the record's payload
    // has the same shape whatever the server sent.
    record.payload = payload != item.end() && payload->is_object() ? std::move(*payload) : Json::object();
    return record;
}

// Waits for the client to be ready, then checks only that a token is present. A token the server
// no longer accepts shows up as an error of the request that uses it.
QCoro::Task<std::shared_ptr<PocketBaseClient>> PocketBaseSyncGateway::requireAuth()
{
    std::shared_ptr<PocketBaseClient> client = co_await m_client;
    if (!client || client->authStore().token().isEmpty())
        throw StateError(QStringLiteral("UNAUTHENTICATED: 必须登录后才能同步。"));
    co_return client;
}

// Repeats a request for as long as the server answers 429 and the waits fit into kPatience; other
// errors pass straight through. It takes a function instead of a task because a task stands for
// one request already under way, and each attempt needs a new one.
QCoro::Task<PocketBaseRawAnswer>
PocketBaseSyncGateway::patiently(std::function<QCoro::Task<PocketBaseRawAnswer>()> call)
{
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds backOff{20};
    while (true) {
        // Declared outside the try block because co_await is not allowed inside a catch handler:
        // the handler only works out the wait, and the waiting follows below.
        std::chrono::milliseconds wait{0};
        try {
            QCoro::Task<PocketBaseRawAnswer> sending = call();
            co_return co_await std::move(sending);
        } catch (const PocketBaseClientError &error) {
            if (error.status() != 429)
                throw;
            // The server's own wait where it named one, else a back-off spread a little, so
            // calls turned away together do not all come back at the same moment.
            const auto spread =
                static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint32>(backOff.count()) + 1));
            // With the first back-off of 20 ms, spread lies between 0 and 20, so the wait is 10 to
            // 30 ms. A wait named by the server is used without any spread.
            wait = error.retryAfterSeconds()
                       ? std::chrono::milliseconds(std::chrono::seconds(*error.retryAfterSeconds()))
                       : std::chrono::milliseconds(backOff.count() / 2 + spread);
            // Tested before waiting, so a wait that would go over the limit fails at once with the
            // 429 itself. Only the waits count towards the limit, not the time the requests take.
            if (waited + wait > kPatience)
                throw;
        }
        qCDebug(lcSync).noquote() << "The server asked to wait" << wait.count() << "ms before the next call";
        waited += wait;
        // Doubles after each refusal up to one second: 20, 40, 80, 160, 320, 640, then 1000 ms.
        backOff = std::min(backOff * 2, std::chrono::milliseconds(1000));
        QCoro::Task<void> waiting = waitOn(m_timers, wait);
        co_await std::move(waiting);
    }
}

// The path for list queries here. A slot is taken first and stays in scope through the retries, so
// a query told to wait keeps its place and m_listSlots limits how many run together.
QCoro::Task<PocketBaseRawAnswer> PocketBaseSyncGateway::listRecords(std::shared_ptr<PocketBaseClient> client,
                                                                    qint64 perPage, PocketBaseListOptions options,
                                                                    qint64 page)
{
    QCoro::Task<AsyncSlots::Slot> taking = m_listSlots.take();
    const AsyncSlots::Slot slot = co_await std::move(taking);
    // The lambda holds its own copies and passes them on unmoved, since it may be called more than
    // once.
    QCoro::Task<PocketBaseRawAnswer> listing =
        patiently([client, page, perPage, options] { return client->getListRaw(kCollection, page, perPage, options); });
    co_return co_await std::move(listing);
}

// Looks up the server's version of one record of this user, or nothing if there is none. Arguments
// are taken by value so that they live in the coroutine while it is suspended. One item is asked
// for, and no total, because only the first match is used.
QCoro::Task<std::optional<Json>> PocketBaseSyncGateway::findExisting(std::shared_ptr<PocketBaseClient> client,
                                                                     QString entityType, QString recordId,
                                                                     QString userId)
{
    PocketBaseListOptions options;
    options.filter =
        PocketBaseClient::filter(kFindFilter, {{QStringLiteral("owner"), json::fromString(userId)},
                                               {QStringLiteral("entityType"), json::fromString(entityType)},
                                               {QStringLiteral("recordId"), json::fromString(recordId)}});
    options.skipTotal = true;
    QCoro::Task<PocketBaseRawAnswer> listing = listRecords(client, 1, std::move(options));
    const PocketBaseRawAnswer answer = co_await std::move(listing);
    PocketBaseListResult found = PocketBaseClient::listResultOf(answer.parsed(), 1, 1);
    if (found.items.isEmpty())
        co_return std::nullopt;
    co_return std::move(found.items.front());
}

QCoro::Task<void> PocketBaseSyncGateway::write(std::shared_ptr<PocketBaseClient> client, QByteArray method,
                                               QString path, Json body)
{
    // The request is copied into the lambda below and from there into each call, so a retry sends
    // the same full body again.
    PocketBaseRequest request{std::move(method), {}, std::move(body)};
    // The answer is the record as written, which a push does not use.
    QCoro::Task<PocketBaseRawAnswer> sending =
        patiently([client, path, request] { return client->sendRaw(path, request); });
    co_await std::move(sending);
}

// Sends the changes strictly one after another. The first error ends the loop and is thrown, with
// the earlier changes already written. A change that loses the comparison is skipped without an
// error.
QCoro::Task<void> PocketBaseSyncGateway::push(QList<SyncOperation> operations, QString userId)
{
    // Checked before anything is sent, so a list that is too long leaves the server untouched.
    if (operations.size() > kMaxOperations)
        throw StateError(QStringLiteral("单次最多同步 100 条变更。"));
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);
    for (SyncOperation &operation : operations) {
        // Refers into the operation, which is moved away further down; it must not be read after
        // that move.
        const SyncRecord &record = operation.record;
        // A first revision is new here: create it straight away. Should another device have
        // created it first, the refused create finds that one and compares, as below.
        if (record.revision <= 1) {
            QCoro::Task<void> creating = createOrRecover(client, std::move(operation), userId);
            co_await std::move(creating);
            continue;
        }
        QCoro::Task<std::optional<Json>> finding = findExisting(client, record.entityType, record.recordId, userId);
        const std::optional<Json> existing = co_await std::move(finding);
        if (!shouldReplace(existing, record))
            continue;
        QCoro::Task<void> writing = upsertRecord(client, std::move(operation), existing, userId);
        co_await std::move(writing);
    }
}

// Builds the body shared by create and update. The owner is not part of it: code that creates a
// record adds it, and an update leaves it unchanged.
Json PocketBaseSyncGateway::bodyFor(const SyncOperation &operation, const std::optional<Json> &existing)
{
    const SyncRecord &record = operation.record;
    qint64 revision = std::max<qint64>(record.revision, 1);
    if (existing) {
        const auto stored = existing->find("revision");
        const qint64 serverRevision = stored != existing->end() ? asInt(*stored) : 0;
        // An update must end up above the stored revision, even when it won by its time. Server 7
        // and record 5 give 8; server 3 and record 5 give 5. Without a stored version the revision
        // is at least 1.
        revision = serverRevision >= record.revision ? serverRevision + 1 : record.revision;
    }
    // An empty or non-object payload is replaced by an object holding just the record id, so the
    // field is not sent empty; a tombstone without content is one such case.
    Json body{{"entity_type", json::toStd(record.entityType)},
              {"record_id", json::toStd(record.recordId)},
              {"revision", revision},
              {"updated_at", json::toStd(formatDate(record.updatedAt))},
              {"payload", record.payload.is_object() && !record.payload.empty()
                              ? record.payload
                              : Json{{"id", json::toStd(record.recordId)}}},
              {"operation_id", json::toStd(operation.id)}};
    // Left out for a live record, not sent as empty. An update need not clear an older deletion,
    // because shouldReplace does not let a live record replace a tombstone.
    if (record.deletedAt)
        body["deleted_at"] = json::toStd(formatDate(*record.deletedAt));
    return body;
}

// Updates the version found earlier, or creates the record if there was none. A 404 on the update
// means the found id is no longer valid, and the change then takes the create path.
QCoro::Task<void> PocketBaseSyncGateway::upsertRecord(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                                      std::optional<Json> existing, QString userId)
{
    if (existing) {
        // Carries the 404 out of the catch handler, since the create that follows has to be
        // awaited and cannot be inside it.
        bool vanished = false;
        try {
            QCoro::Task<void> updating =
                write(client, "PATCH", recordPath(idOf(*existing)), bodyFor(operation, existing));
            co_await std::move(updating);
        } catch (const std::exception &error) {
            // Deleted on the server meanwhile: create it again.
            if (!isNotFound(error))
                throw;
            vanished = true;
        }
        if (!vanished)
            co_return;
    }
    QCoro::Task<void> creating = createOrRecover(client, std::move(operation), std::move(userId));
    co_await std::move(creating);
}

// Creates the record, and if the server refuses because one already exists, compares with that one
// and updates it where this change wins. A 404 is handled the same way as a unique conflict; any
// other error is thrown.
QCoro::Task<void> PocketBaseSyncGateway::createOrRecover(std::shared_ptr<PocketBaseClient> client,
                                                         SyncOperation operation, QString userId)
{
    Json createBody = bodyFor(operation, std::nullopt);
    createBody["owner"] = json::toStd(userId);
    std::exception_ptr refused;
    try {
        QCoro::Task<void> creating = write(client, "POST", recordsPath(), std::move(createBody));
        co_await std::move(creating);
        co_return;
    } catch (const std::exception &error) {
        if (!isNotFound(error) && !isPocketBaseUniqueConflictError(error))
            throw;
        // Keeps the server's refusal for the case where the lookup finds no record: the refusal
        // then had another cause and must reach the caller.
        refused = std::current_exception();
    }
    // Another device created the record first: its version is now the one to beat, by the same
    // test as any push, so a version older than the one it wrote never replaces it.
    const SyncRecord &record = operation.record;
    QCoro::Task<std::optional<Json>> finding = findExisting(client, record.entityType, record.recordId, userId);
    const std::optional<Json> found = co_await std::move(finding);
    if (!found)
        std::rethrow_exception(refused);
    if (!shouldReplace(found, record))
        co_return;
    // The body is built again with the found record, so that its revision rises above the stored
    // one; the create body would carry the device's number. An error here is thrown, without
    // another round of create and compare.
    QCoro::Task<void> updating = write(client, "PATCH", recordPath(idOf(*found)), bodyFor(operation, found));
    co_await std::move(updating);
}

// Sends all changes in one batch request. True means the batch was accepted or no change needed
// sending. False means an empty or too long list, or a client error from the batch request, and
// leaves the next step to the caller. A missing login and failed lookups are thrown instead.
QCoro::Task<bool> PocketBaseSyncGateway::pushAtOnce(QList<SyncOperation> operations, QString userId)
{
    if (operations.isEmpty() || operations.size() > kMaxOperations)
        co_return false;
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);

    // The server versions of the records past their first revision, found with as few queries as
    // the server's filter limits allow (at most kFilterLength characters and kFilterComparisons
    // comparisons each), side by side.
    std::vector<PocketBaseRawAnswer> found;
    {
        // The opening bracket is closed when a filter is finished, so the owner test applies to
        // every clause joined by "||" and not just to the first.
        const QString head = PocketBaseClient::filter(QStringLiteral("owner = {:owner} && ("),
                                                      {{QStringLiteral("owner"), json::fromString(userId)}});
        QStringList filters;
        QString filter;
        int comparisons = 0;
        for (const SyncOperation &operation : std::as_const(operations)) {
            // First revisions are not looked up; they go into the batch as creates.
            if (operation.record.revision <= 1)
                continue;
            const QString clause =
                PocketBaseClient::filter(QStringLiteral("(entity_type = {:e} && record_id = {:r})"),
                                         {{QStringLiteral("e"), json::fromString(operation.record.entityType)},
                                          {QStringLiteral("r"), json::fromString(operation.record.recordId)}});
            // The 4 stands for " || " and the 1 for the closing bracket, both still to be added.
            // The test is skipped for an empty filter, so each filter takes at least one clause.
            if (!filter.isEmpty()
                && (filter.size() + 4 + clause.size() + 1 > kFilterLength || comparisons + 2 > kFilterComparisons)) {
                filters.append(filter + u')');
                filter.clear();
            }
            if (filter.isEmpty()) {
                filter = head;
                // The owner test is one comparison and each clause adds two, so a filter with
                // three clauses counts 1 + 6 = 7.
                comparisons = 1;
            } else {
                filter += QStringLiteral(" || ");
            }
            filter += clause;
            comparisons += 2;
        }
        // Closes the last filter, which the loop leaves open. If all changes are first revisions
        // there is none, and no query is sent.
        if (!filter.isEmpty())
            filters.append(filter + u')');
        std::vector<QCoro::Task<PocketBaseRawAnswer>> listing;
        listing.reserve(static_cast<std::size_t>(filters.size()));
        for (QString &text : filters) {
            PocketBaseListOptions options;
            options.filter = std::move(text);
            options.skipTotal = true;
            // Each call starts its query right away, so they overlap as far as the list slots
            // allow. A filter has no more clauses than there are changes, so a page of
            // kMaxOperations has room for one server record per clause.
            listing.push_back(listRecords(client, kMaxOperations, std::move(options)));
        }
        // Every query is awaited before a failure is passed on.
        std::exception_ptr failure;
        for (QCoro::Task<PocketBaseRawAnswer> &query : listing) {
            try {
                found.push_back(co_await std::move(query));
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    // Decoding the server versions and encoding the batch run on the thread pool.
    auto batch = std::make_shared<QList<SyncOperation>>(std::move(operations));
    // Captures by value all it needs and not the gateway itself, so no member is touched from
    // another thread. The helpers called inside must therefore work without an object.
    QFuture<QByteArray> encoding = inBackground([batch, found = std::move(found), userId] {
        QHash<QString, Json> existing;
        for (const PocketBaseRawAnswer &answer : found) {
            PocketBaseListResult list = PocketBaseClient::listResultOf(answer.parsed(), 1, kMaxOperations);
            for (Json &item : list.items) {
                // The key is made before the item is moved into the table. It must be built the
                // same way as in the lookup below, or a stored record would be taken for a new
                // one.
                QString key = SyncRecord::entityKey(textOf(item, "entity_type"), textOf(item, "record_id"));
                existing.insert(std::move(key), std::move(item));
            }
        }
        Json requests = Json::array();
        const std::string createUrl = json::toStd(recordsPath());
        for (const SyncOperation &operation : std::as_const(*batch)) {
            const SyncRecord &record = operation.record;
            std::optional<Json> server;
            if (record.revision > 1) {
                const auto hit = existing.constFind(SyncRecord::entityKey(record.entityType, record.recordId));
                if (hit != existing.constEnd())
                    server = *hit;
                // Without a hit the server value is empty, the test passes, and the change becomes
                // a create below. A change that loses is left out of the batch.
                if (!shouldReplace(server, record))
                    continue;
            }
            if (server) {
                requests.push_back({{"method", "PATCH"},
                                    {"url", createUrl + "/" + json::toStd(idOf(*server))},
                                    {"body", bodyFor(operation, server)}});
            } else {
                Json body = bodyFor(operation, std::nullopt);
                body["owner"] = json::toStd(userId);
                requests.push_back({{"method", "POST"}, {"url", createUrl}, {"body", std::move(body)}});
            }
        }
        // An empty result tells the code after the wait that every change lost its comparison; the
        // push then counts as done and no request is sent.
        if (requests.empty())
            return QByteArray();
        return QByteArray::fromStdString(Json{{"requests", std::move(requests)}}.dump());
    });
    QByteArray encoded = co_await encoding;
    if (encoded.isEmpty())
        co_return true;
    PocketBaseRequest request;
    request.method = "POST";
    request.encodedBody = std::move(encoded);
    // Sent once, without the retries of patiently: a 429 gives false like any other client error.
    // Exceptions of other types still reach the caller.
    try {
        // The answers are the created and updated records, which a push does not use.
        QCoro::Task<PocketBaseRawAnswer> sending = client->sendRaw(QStringLiteral("/api/batch"), std::move(request));
        co_await std::move(sending);
    } catch (const PocketBaseClientError &) {
        co_return false;
    }
    co_return true;
}

// Tells whether records follow this page. Counted: page 2 of 200 with a total of 401 gives 400 <
// 401, so yes. Not counted: 200 received of 200 also gives yes, even if that was the last record,
// and the next read then brings nothing new.
bool PocketBaseSyncGateway::hasMoreAfter(const PocketBaseListResult &page, qsizetype received)
{
    const qint64 perPage = page.perPage > 0 ? page.perPage : kPageSize;
    // Counted by the server: the pages so far against the total.
    if (page.totalItems > 0)
        return page.page * perPage < page.totalItems;
    // Not counted (skipTotal): a full page of the size the server used may have more after it.
    return received >= perPage;
}

// A page of server records in server order, with what joining pages needs of each.
struct PocketBaseSyncGateway::ServerPage
{
    // The three lists run in parallel: index i is the same server record in each, in server order.
    QList<SyncRecord> records{};
    // Each record's "server_updated_at" and server id.
    QList<DateTime> stamps{};
    QStringList ids{};
    // The page size the server answered with, or the requested one where it named none. Page
    // numbers are worked out from this value.
    qint64 perPage = 0;
    // 0 or -1 where the server did not count.
    qint64 totalItems = -1;
    // More records follow, by the counts of the answer.
    bool more = false;
};

// Lets each server record through once, in server order. Pages read at different moments can
// overlap where records moved between the reads; what lies before the last record let through
// was taken already or is an older version of one taken.
class PocketBaseSyncGateway::PullJoin
{
public:
    // Pages must be passed in rising order, since anything stamped before the last admitted record
    // is dropped. Say a and b at 10:00 are in, and the next page holds b and c at 10:00 and d at
    // 10:01: b is skipped, c and d are let through. Records are moved out of the page, while its
    // stamps and ids stay readable.
    QList<SyncRecord> admit(ServerPage &page)
    {
        QList<SyncRecord> admitted;
        admitted.reserve(page.records.size());
        for (qsizetype i = 0; i < page.records.size(); ++i) {
            const DateTime &stamp = page.stamps[i];
            if (m_last) {
                if (stamp.isBefore(*m_last))
                    continue;
                if (stamp.isAtSameMomentAs(*m_last)) {
                    if (m_idsAtLast.contains(page.ids[i]))
                        continue;
                } else {
                    // A later stamp has begun. Ids of the earlier one are no longer needed,
                    // because records that old are now dropped by time alone.
                    m_idsAtLast.clear();
                }
            }
            m_last = stamp;
            m_idsAtLast.insert(page.ids[i]);
            admitted.append(std::move(page.records[i]));
        }
        return admitted;
    }
    // The stamp of the last record let through.
    const std::optional<DateTime> &last() const { return m_last; }

private:
    std::optional<DateTime> m_last;
    // Ids of the admitted records that carry exactly the stamp in m_last; these are the only ones
    // that need telling apart by id.
    QSet<QString> m_idsAtLast;
};

// Reads one page of the user's records, optionally limited to a stretch of time. Both bounds are
// inclusive: several records can share one stamp across a page border, and an exclusive bound
// would lose those not yet read. The price is that border records come again.
QCoro::Task<PocketBaseSyncGateway::ServerPage>
PocketBaseSyncGateway::fetchPage(std::shared_ptr<PocketBaseClient> client, QString userId, std::optional<DateTime> from,
                                 std::optional<DateTime> to, qint64 page, qint64 perPage, bool count)
{
    QString filter = QStringLiteral("owner = {:owner}");
    PocketBaseFilterParams params{{QStringLiteral("owner"), json::fromString(userId)}};
    if (from) {
        filter += QStringLiteral(" && server_updated_at >= {:since}");
        params.append({QStringLiteral("since"), json::fromString(formatDate(*from))});
    }
    if (to) {
        filter += QStringLiteral(" && server_updated_at <= {:until}");
        params.append({QStringLiteral("until"), json::fromString(formatDate(*to))});
    }
    PocketBaseListOptions options;
    options.filter = PocketBaseClient::filter(filter, params);
    // Ascending order is what the rest relies on: the last stamp of a page is its latest and
    // serves as the next lower bound.
    options.sort = QStringLiteral("server_updated_at");
    // Counting every matching record costs the server a second query; the page size the answer
    // gives tells a full page from the last one.
    options.skipTotal = !count;
    QCoro::Task<PocketBaseRawAnswer> listing = listRecords(client, perPage, std::move(options), page);
    PocketBaseRawAnswer answer = co_await std::move(listing);

    // A page of hundreds of records: inflated, parsed and read on the thread pool.
    QFuture<std::shared_ptr<ServerPage>> decoding = inBackground([answer = std::move(answer), page, perPage] {
        auto decoded = std::make_shared<ServerPage>();
        PocketBaseListResult list = PocketBaseClient::listResultOf(answer.parsed(), page, perPage);
        decoded->records.reserve(list.items.size());
        decoded->stamps.reserve(list.items.size());
        decoded->ids.reserve(list.items.size());
        for (Json &item : list.items) {
            // Stamp and id are read before toSyncRecord empties the item, which keeps the three
            // lists in step.
            decoded->stamps.append(parseDate(textOf(item, "server_updated_at")));
            decoded->ids.append(idOf(item));
            decoded->records.append(toSyncRecord(std::move(item)));
        }
        decoded->perPage = list.perPage > 0 ? list.perPage : perPage;
        decoded->totalItems = list.totalItems;
        // Needs the number of items, so it has to come before the list is moved away on the next
        // line.
        decoded->more = hasMoreAfter(list, list.items.size());
        releaseInBackground(std::move(list.items));
        return decoded;
    });
    const std::shared_ptr<ServerPage> decoded = co_await decoding;
    co_return std::move(*decoded);
}

// Reads a single page from the given time on, without the join. As the lower bound is inclusive,
// records stamped exactly at the cursor come again on the next pull.
QCoro::Task<SyncPullResult> PocketBaseSyncGateway::pull(std::optional<DateTime> since, QString userId)
{
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);
    QCoro::Task<ServerPage> fetching = fetchPage(client, std::move(userId), since, std::nullopt, 1, kPageSize, false);
    ServerPage page = co_await std::move(fetching);
    SyncPullResult result;
    // The cursor moves to the last stamp received. An empty page leaves it where it was, and a
    // first pull that finds nothing starts it at the current time.
    if (!page.stamps.isEmpty())
        result.cursor = page.stamps.back();
    else
        result.cursor = since ? *since : m_clock.now().toUtc();
    result.records = std::move(page.records);
    result.hasMore = page.more;
    co_return result;
}

// Reads everything between two stamps in order, handing each page to the taker before asking for
// the next. It asks for page 1 each time and moves the lower bound instead, so records changing
// place meanwhile cannot shift the pages.
QCoro::Task<void> PocketBaseSyncGateway::pullStretch(std::shared_ptr<PocketBaseClient> client, QString userId,
                                                     DateTime from, std::optional<DateTime> to,
                                                     std::shared_ptr<PullJoin> join, SyncPageTaker take)
{
    while (true) {
        QCoro::Task<ServerPage> fetching = fetchPage(client, userId, from, to, 1, kPageSize, false);
        ServerPage page = co_await std::move(fetching);
        const bool more = page.more;
        const std::optional<DateTime> lastStamp =
            page.stamps.isEmpty() ? std::nullopt : std::optional<DateTime>(page.stamps.back());
        // The first records of a page usually repeat the end of the one before, because the bound
        // is inclusive; the join takes them out.
        QList<SyncRecord> admitted = join->admit(page);
        if (!admitted.isEmpty()) {
            QCoro::Task<void> taking = take(std::move(admitted));
            co_await std::move(taking);
        }
        // A full page that did not move past `from` would come back the same forever.
        if (!more || !lastStamp || lastStamp->isAtSameMomentAs(from))
            co_return;
        from = *lastStamp;
    }
}

struct PocketBaseSyncGateway::NumberedPage
{
    ServerPage page{};
    // What lies between the page before and this one: nothing, unless records moved between
    // the reads and shifted this page.
    std::optional<ServerPage> before{};
};

// Fetches one numbered page of a full pull and checks the border to the page before. Several of
// these run side by side, linked in a chain: "before" brings the last stamp of the previous page,
// "after" passes this page's last stamp on.
QCoro::Task<PocketBaseSyncGateway::NumberedPage> PocketBaseSyncGateway::fetchNumbered(
    std::shared_ptr<PocketBaseClient> client, QString userId, std::optional<DateTime> since, qint64 page,
    qint64 perPage, QFuture<std::optional<DateTime>> before, std::shared_ptr<QPromise<std::optional<DateTime>>> after)
{
    NumberedPage numbered;
    std::exception_ptr failure;
    try {
        QCoro::Task<ServerPage> fetching = fetchPage(client, userId, since, std::nullopt, page, perPage, false);
        numbered.page = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<DateTime> previous;
    // Awaited even if the own page failed. If both fail, the page's own error is the one passed
    // on.
    try {
        previous = co_await before;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // The page after this one always hears of it, so no page waits for good.
    if (failure) {
        after->setException(failure);
        after->finish();
        std::rethrow_exception(failure);
    }
    // An empty page passes on the stamp it was given, so the next page with records still asks
    // from the last known point.
    after->addResult(numbered.page.stamps.isEmpty() ? previous : numbered.page.stamps.back());
    after->finish();
    // If the page before ended at 10:05 and this one starts at 10:07, everything from 10:05 to
    // 10:07 is asked for again. Usually just the two border records return, and the join drops the
    // repeats. "after" is already finished, so the next page does not wait for this query.
    if (previous && !numbered.page.stamps.isEmpty()) {
        QCoro::Task<ServerPage> asking =
            fetchPage(client, userId, previous, numbered.page.stamps.front(), 1, kPageSize, false);
        numbered.before = co_await std::move(asking);
    }
    co_return numbered;
}

// Pulls everything from the given time on and returns the stamp to continue from. The first page
// is counted, which gives the number of further pages to read ahead. The taker gets the records in
// server order and one call at a time, while later pages are still being fetched.
QCoro::Task<DateTime> PocketBaseSyncGateway::pullAll(std::optional<DateTime> since, QString userId, SyncPageTaker take)
{
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);
    auto join = std::make_shared<PullJoin>();
    QCoro::Task<ServerPage> fetchingFirst = fetchPage(client, userId, since, std::nullopt, 1, kPageSize, true);
    ServerPage first = co_await std::move(fetchingFirst);
    const qint64 perPage = first.perPage;
    // Rounds up: 1001 records in pages of 500 give (1001 + 499) / 500 = 3 pages. Without a total
    // there is only page 1 here, and the final stretch reads the rest.
    const qint64 pages = first.more && first.totalItems > 0 ? (first.totalItems + perPage - 1) / perPage : 1;
    const bool more = first.more;

    // Each page hands its last stamp to the next one, which asks for the stretch in between as
    // soon as both are known.
    auto firstLast = std::make_shared<QPromise<std::optional<DateTime>>>();
    // The first page is already here, so its link of the chain is finished at once and page 2 has
    // nothing to wait for.
    firstLast->start();
    firstLast->addResult(first.stamps.isEmpty() ? std::nullopt : std::optional<DateTime>(first.stamps.back()));
    firstLast->finish();
    QFuture<std::optional<DateTime>> lastSoFar = firstLast->future();
    std::deque<QCoro::Task<NumberedPage>> ahead;
    qint64 nextPage = 2;
    // Keeps up to kPagesAhead fetches waiting in the queue, and stops at the last counted page.
    const auto askAhead = [&] {
        while (static_cast<qsizetype>(ahead.size()) < kPagesAhead && nextPage <= pages) {
            auto after = std::make_shared<QPromise<std::optional<DateTime>>>();
            after->start();
            // Links the chain: the new page receives the future of the page before and leaves its
            // own for the next. Pages must therefore be started in number order.
            QFuture<std::optional<DateTime>> before = std::exchange(lastSoFar, after->future());
            ahead.push_back(fetchNumbered(client, userId, since, nextPage++, perPage, std::move(before), after));
        }
    };
    askAhead();
    std::optional<QCoro::Task<void>> taking;
    std::exception_ptr failure;
    try {
        QList<SyncRecord> admitted = join->admit(first);
        // Started but not awaited here, so the taker works while the next page arrives.
        if (!admitted.isEmpty())
            taking = take(std::move(admitted));
        while (!ahead.empty()) {
            QCoro::Task<NumberedPage> fetching = std::move(ahead.front());
            // Removed from the queue before the wait, so that the clean-up after a failure does
            // not await the same task twice.
            ahead.pop_front();
            NumberedPage numbered = co_await std::move(fetching);
            // Refills the queue before waiting for the taker, so a slow taker does not hold up the
            // next request.
            askAhead();
            if (taking) {
                QCoro::Task<void> taken = std::move(*taking);
                // Emptied before the wait for the same reason: if the taker throws, the clean-up
                // must not find a task that was already awaited.
                taking.reset();
                co_await std::move(taken);
            }
            // Emptied by records that moved to the end since the count: the last stretch has them.
            if (numbered.page.stamps.isEmpty())
                continue;
            QList<SyncRecord> between;
            if (numbered.before) {
                // True if the stretch between the two pages did not fit into one page. What came
                // of it is handed over first, and pullStretch reads on up to the start of this
                // page.
                const bool longGap = numbered.before->more;
                between = join->admit(*numbered.before);
                if (longGap) {
                    if (!between.isEmpty()) {
                        QCoro::Task<void> taken = take(std::move(between));
                        co_await std::move(taken);
                        between.clear();
                    }
                    // The join has a last stamp here, since a stretch that reports more is not
                    // empty. The taker is idle at this point, as pullStretch calls it itself.
                    QCoro::Task<void> pulling =
                        pullStretch(client, userId, *join->last(), numbered.page.stamps.front(), join, take);
                    co_await std::move(pulling);
                }
            }
            // The stretch goes in front of the page, so both reach the taker in server order and
            // in one call.
            between.append(join->admit(numbered.page));
            if (!between.isEmpty())
                taking = take(std::move(between));
        }
        // The final stretch calls the taker too, so the last running call has to end first.
        if (taking) {
            QCoro::Task<void> taken = std::move(*taking);
            taking.reset();
            co_await std::move(taken);
        }
        // Records changed since the count (and all after the first page where nothing was
        // counted) follow the last one let through.
        if (more && join->last()) {
            QCoro::Task<void> pulling = pullStretch(client, userId, *join->last(), std::nullopt, join, take);
            co_await std::move(pulling);
        }
    } catch (...) {
        // Only stored here, because the calls still running have to be awaited and a catch handler
        // cannot do that.
        failure = std::current_exception();
    }
    if (failure) {
        // Every call started is awaited before the pull fails; what they bring is not used.
        for (QCoro::Task<NumberedPage> &fetching : ahead) {
            // Errors of the remaining pages are dropped; the caller gets the first failure.
            try {
                co_await std::move(fetching);
            } catch (...) {
            }
        }
        if (taking) {
            try {
                co_await std::move(*taking);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    // The last admitted stamp becomes the new cursor. If nothing came, the given time is returned
    // unchanged, or the current time where none was given.
    if (join->last())
        co_return *join->last();
    co_return since ? *since : m_clock.now().toUtc();
}

} // namespace vellora
