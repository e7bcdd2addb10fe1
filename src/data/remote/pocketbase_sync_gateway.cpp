#include "data/remote/pocketbase_sync_gateway.h"

#include <QCoroFuture>

#include <QHash>

namespace vellora {

namespace {

const QString kCollection = QStringLiteral("sync_records");

const QString kFindFilter =
    QStringLiteral("owner = {:owner} && entity_type = {:entityType} && record_id = {:recordId}");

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

bool isNotFound(const std::exception &error)
{
    const auto *client = dynamic_cast<const PocketBaseClientError *>(&error);
    return client && client->status() == 404;
}

QString idOf(const Json &item)
{
    return textOf(item, "id");
}

} // namespace

PocketBaseSyncGateway::PocketBaseSyncGateway(QFuture<std::shared_ptr<PocketBaseClient>> client, const Clock &clock)
    : m_client(std::move(client))
    , m_clock(clock)
{}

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
    return record.revision > (revision != existing->end() ? asInt(*revision) : 0);
}

SyncRecord PocketBaseSyncGateway::toSyncRecord(const Json &item)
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
    record.payload = payload != item.end() && payload->is_object() ? *payload : Json::object();
    return record;
}

QCoro::Task<std::shared_ptr<PocketBaseClient>> PocketBaseSyncGateway::requireAuth()
{
    std::shared_ptr<PocketBaseClient> client = co_await m_client;
    if (!client || client->authStore().token().isEmpty())
        throw StateError(QStringLiteral("UNAUTHENTICATED: 必须登录后才能同步。"));
    co_return client;
}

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
    QCoro::Task<PocketBaseListResult> listing = client->getList(kCollection, 1, 1, std::move(options));
    const PocketBaseListResult found = co_await std::move(listing);
    if (found.items.isEmpty())
        co_return std::nullopt;
    co_return found.items.front();
}

QCoro::Task<void> PocketBaseSyncGateway::push(QList<SyncOperation> operations, QString userId)
{
    if (operations.size() > kMaxOperations)
        throw StateError(QStringLiteral("单次最多同步 100 条变更。"));
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);
    for (SyncOperation &operation : operations) {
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

Json PocketBaseSyncGateway::bodyFor(const SyncOperation &operation, const std::optional<Json> &existing)
{
    const SyncRecord &record = operation.record;
    qint64 revision = std::max<qint64>(record.revision, 1);
    if (existing) {
        const auto stored = existing->find("revision");
        const qint64 serverRevision = stored != existing->end() ? asInt(*stored) : 0;
        revision = serverRevision >= record.revision ? serverRevision + 1 : record.revision;
    }
    Json body{{"entity_type", json::toStd(record.entityType)},
              {"record_id", json::toStd(record.recordId)},
              {"revision", revision},
              {"updated_at", json::toStd(formatDate(record.updatedAt))},
              {"payload", record.payload.is_object() && !record.payload.empty()
                              ? record.payload
                              : Json{{"id", json::toStd(record.recordId)}}},
              {"operation_id", json::toStd(operation.id)}};
    if (record.deletedAt)
        body["deleted_at"] = json::toStd(formatDate(*record.deletedAt));
    return body;
}

QCoro::Task<void> PocketBaseSyncGateway::upsertRecord(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                                      std::optional<Json> existing, QString userId)
{
    if (existing) {
        bool vanished = false;
        try {
            QCoro::Task<Json> updating = client->update(kCollection, idOf(*existing), bodyFor(operation, existing));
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

QCoro::Task<void> PocketBaseSyncGateway::createOrRecover(std::shared_ptr<PocketBaseClient> client,
                                                         SyncOperation operation, QString userId)
{
    Json createBody = bodyFor(operation, std::nullopt);
    createBody["owner"] = json::toStd(userId);
    std::exception_ptr refused;
    try {
        QCoro::Task<Json> creating = client->create(kCollection, std::move(createBody));
        co_await std::move(creating);
        co_return;
    } catch (const std::exception &error) {
        if (!isNotFound(error) && !isPocketBaseUniqueConflictError(error))
            throw;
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
    QCoro::Task<Json> updating = client->update(kCollection, idOf(*found), bodyFor(operation, found));
    co_await std::move(updating);
}

QCoro::Task<bool> PocketBaseSyncGateway::pushAtOnce(QList<SyncOperation> operations, QString userId)
{
    if (operations.isEmpty() || operations.size() > kMaxOperations)
        co_return false;
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);

    // The server versions of the records past their first revision, found with one query.
    QHash<QString, Json> existing;
    {
        QString filter = QStringLiteral("owner = {:owner} && (");
        PocketBaseFilterParams params{{QStringLiteral("owner"), json::fromString(userId)}};
        qsizetype asked = 0;
        for (const SyncOperation &operation : std::as_const(operations)) {
            if (operation.record.revision <= 1)
                continue;
            const QString n = QString::number(asked++);
            if (asked > 1)
                filter += QStringLiteral(" || ");
            filter += QStringLiteral("(entity_type = {:e%1} && record_id = {:r%1})").arg(n);
            params.append({QStringLiteral("e") + n, json::fromString(operation.record.entityType)});
            params.append({QStringLiteral("r") + n, json::fromString(operation.record.recordId)});
        }
        if (asked > 0) {
            PocketBaseListOptions options;
            options.filter = PocketBaseClient::filter(filter + QLatin1Char(')'), params);
            options.skipTotal = true;
            QCoro::Task<PocketBaseListResult> listing =
                client->getList(kCollection, 1, kMaxOperations, std::move(options));
            const PocketBaseListResult found = co_await std::move(listing);
            for (const Json &item : found.items)
                existing.insert(SyncRecord::entityKey(textOf(item, "entity_type"), textOf(item, "record_id")), item);
        }
    }

    Json requests = Json::array();
    const std::string createUrl = "/api/collections/" + json::toStd(kCollection) + "/records";
    for (const SyncOperation &operation : std::as_const(operations)) {
        const SyncRecord &record = operation.record;
        std::optional<Json> found;
        if (record.revision > 1) {
            const auto hit = existing.constFind(SyncRecord::entityKey(record.entityType, record.recordId));
            if (hit != existing.constEnd())
                found = *hit;
            if (!shouldReplace(found, record))
                continue;
        }
        if (found) {
            requests.push_back({{"method", "PATCH"},
                                {"url", createUrl + "/" + json::toStd(idOf(*found))},
                                {"body", bodyFor(operation, found)}});
        } else {
            Json body = bodyFor(operation, std::nullopt);
            body["owner"] = json::toStd(userId);
            requests.push_back({{"method", "POST"}, {"url", createUrl}, {"body", std::move(body)}});
        }
    }
    if (requests.empty())
        co_return true;
    PocketBaseRequest request;
    request.method = "POST";
    request.body = Json{{"requests", std::move(requests)}};
    try {
        // The answers are the created and updated records, which a push does not use.
        QCoro::Task<Json> sending = client->send(QStringLiteral("/api/batch"), std::move(request));
        co_await std::move(sending);
    } catch (const PocketBaseClientError &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<SyncPullResult> PocketBaseSyncGateway::pull(std::optional<DateTime> since, QString userId)
{
    QCoro::Task<std::shared_ptr<PocketBaseClient>> authorizing = requireAuth();
    const std::shared_ptr<PocketBaseClient> client = co_await std::move(authorizing);
    QString filter = QStringLiteral("owner = {:owner}");
    PocketBaseFilterParams params{{QStringLiteral("owner"), json::fromString(userId)}};
    if (since) {
        filter += QStringLiteral(" && server_updated_at >= {:since}");
        params.append({QStringLiteral("since"), json::fromString(formatDate(*since))});
    }
    PocketBaseListOptions options;
    options.filter = PocketBaseClient::filter(filter, params);
    options.sort = QStringLiteral("server_updated_at");
    // Counting every matching record would cost the server a second query per page; a short page
    // is the last one.
    options.skipTotal = true;
    QCoro::Task<PocketBaseListResult> listing = client->getList(kCollection, 1, kPageSize, std::move(options));
    const PocketBaseListResult page = co_await std::move(listing);

    SyncPullResult result;
    result.records.reserve(page.items.size());
    for (const Json &item : page.items)
        result.records.append(toSyncRecord(item));
    if (!page.items.isEmpty())
        result.cursor = parseDate(textOf(page.items.back(), "server_updated_at"));
    else
        result.cursor = since ? *since : m_clock.now().toUtc();
    result.hasMore = page.items.size() >= kPageSize;
    co_return result;
}

} // namespace vellora
