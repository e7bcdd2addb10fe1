#pragma once

#include "data/remote/pocketbase_client.h"
#include "data/sync/sync_gateway.h"

#include <QFuture>

#include <memory>

namespace vellora {

// Sync over the PocketBase collection "sync_records": one server record per owner and record key.
// A push writes only versions that are newer than the server's, never revives a server tombstone,
// and ends a race of two creates in an update of the record that won.
class PocketBaseSyncGateway final : public SyncGateway
{
public:
    static constexpr qsizetype kMaxOperations = 100;
    static constexpr qint64 kPageSize = 500;

    PocketBaseSyncGateway(QFuture<std::shared_ptr<PocketBaseClient>> client, const Clock &clock);

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override;
    // Through the batch route ("/api/batch"), which the server applies in one transaction. Any
    // failure (a refused entry, a server without the route) answers false.
    QCoro::Task<bool> pushAtOnce(QList<SyncOperation> operations, QString userId) override;
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override;

    // The server's date text: UTC, "YYYY-MM-DD hh:mm:ss.mmmZ".
    static QString formatDate(const DateTime &time);
    // The first blank becomes "T"; read as ISO-8601, in UTC. Throws FormatError.
    static DateTime parseDate(const QString &text);
    // Whether `record` may replace the server's `existing` version: a deletion against a live
    // version wins either way, otherwise the later time, then the higher revision.
    static bool shouldReplace(const std::optional<Json> &existing, const SyncRecord &record);
    // A server record as a sync record.
    static SyncRecord toSyncRecord(const Json &item);

private:
    QCoro::Task<std::shared_ptr<PocketBaseClient>> requireAuth();
    QCoro::Task<std::optional<Json>> findExisting(std::shared_ptr<PocketBaseClient> client, QString entityType,
                                                  QString recordId, QString userId);
    // The fields written for the operation; the revision is chosen against the server's version.
    static Json bodyFor(const SyncOperation &operation, const std::optional<Json> &existing);
    QCoro::Task<void> upsertRecord(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                   std::optional<Json> existing, QString userId);
    QCoro::Task<void> createOrRecover(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                      QString userId);

    QFuture<std::shared_ptr<PocketBaseClient>> m_client;
    const Clock &m_clock;
};

} // namespace vellora
