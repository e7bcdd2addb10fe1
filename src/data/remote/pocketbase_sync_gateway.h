#pragma once

#include "core/timers.h"
#include "data/remote/async_slots.h"
#include "data/remote/pocketbase_client.h"
#include "data/sync/sync_gateway.h"

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>

namespace vellora {

// Sync over the PocketBase collection "sync_records": one server record per owner and record key.
// A push writes only versions that are newer than the server's, never revives a server tombstone,
// and ends a race of two creates in an update of the record that won. Large bodies are encoded
// and large answers decoded on the thread pool; answers a push does not use are not decoded.
// A server lets each user run only a few list queries at once: the gateway runs at most
// kListsAtOnce of them, and a call turned away as one too many (429) is sent again after the
// server's wait or a short back-off, waited on the timers handed in.
class PocketBaseSyncGateway final : public SyncGateway
{
public:
    static constexpr qsizetype kMaxOperations = 100;
    static constexpr qint64 kPageSize = 1000;
    // Pages asked for side by side while pulling; the other list queries stay free for the
    // stretches between pages and for a push.
    static constexpr qsizetype kPagesAhead = 4;
    // Below the server's default of 8 list queries per user at once.
    static constexpr int kListsAtOnce = 6;
    // A filter's limits on the server: characters and comparisons.
    static constexpr qsizetype kFilterLength = 3500;
    static constexpr int kFilterComparisons = 200;
    // How long a call waits in all for the server to take it before its 429 stands.
    static constexpr std::chrono::milliseconds kPatience{30000};

    PocketBaseSyncGateway(QFuture<std::shared_ptr<PocketBaseClient>> client, const Clock &clock, Timers &timers);

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override;
    // Through the batch route ("/api/batch"), which the server applies in one transaction. Any
    // failure (a refused entry, a server without the route) answers false.
    QCoro::Task<bool> pushAtOnce(QList<SyncOperation> operations, QString userId) override;
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override;
    // The first page counted; once the count shows more, the pages after it are asked for by
    // number, kPagesAhead at once. A record that moved between two reads can shift the pages, so
    // the stretch between the last record taken and a page's first one is asked for as well
    // (nothing, as a rule), and the records changed since the count come last.
    QCoro::Task<DateTime> pullAll(std::optional<DateTime> since, QString userId, SyncPageTaker take) override;

    // The server's date text: UTC, "YYYY-MM-DD hh:mm:ss.mmmZ".
    static QString formatDate(const DateTime &time);
    // The first blank becomes "T"; read as ISO-8601, in UTC. Throws FormatError.
    static DateTime parseDate(const QString &text);
    // Whether `record` may replace the server's `existing` version: a deletion against a live
    // version wins either way, otherwise the later time, then the higher revision.
    static bool shouldReplace(const std::optional<Json> &existing, const SyncRecord &record);
    // A server record as a sync record; its payload is moved out of `item`.
    static SyncRecord toSyncRecord(Json &&item);
    // Whether more records follow a page of `received` records, by the counts the answer gives
    // (a server may send fewer per page than asked).
    static bool hasMoreAfter(const PocketBaseListResult &page, qsizetype received);

private:
    struct ServerPage;
    class PullJoin;
    // Page `page` of `perPage` of the user's records with "server_updated_at" from `from` up to
    // `to` (both included, either open), in that order; counted when `count`.
    QCoro::Task<ServerPage> fetchPage(std::shared_ptr<PocketBaseClient> client, QString userId,
                                      std::optional<DateTime> from, std::optional<DateTime> to, qint64 page,
                                      qint64 perPage, bool count);
    // A numbered page and the stretch between the page before it (whose last stamp `before`
    // brings) and its first record; hands its own last stamp (the one before where it is empty)
    // to `after`, for the page after it.
    struct NumberedPage;
    QCoro::Task<NumberedPage> fetchNumbered(std::shared_ptr<PocketBaseClient> client, QString userId,
                                            std::optional<DateTime> since, qint64 page, qint64 perPage,
                                            QFuture<std::optional<DateTime>> before,
                                            std::shared_ptr<QPromise<std::optional<DateTime>>> after);
    // The records from `from` up to `to` (none: the end), a page after the other, through `join`.
    QCoro::Task<void> pullStretch(std::shared_ptr<PocketBaseClient> client, QString userId, DateTime from,
                                  std::optional<DateTime> to, std::shared_ptr<PullJoin> join, SyncPageTaker take);
    // `call` again while the server answers 429, within kPatience.
    QCoro::Task<PocketBaseRawAnswer> patiently(std::function<QCoro::Task<PocketBaseRawAnswer>()> call);
    // A page of the user's records, as one of at most kListsAtOnce list queries at once.
    QCoro::Task<PocketBaseRawAnswer> listRecords(std::shared_ptr<PocketBaseClient> client, qint64 perPage,
                                                 PocketBaseListOptions options, qint64 page = 1);
    QCoro::Task<std::shared_ptr<PocketBaseClient>> requireAuth();
    QCoro::Task<std::optional<Json>> findExisting(std::shared_ptr<PocketBaseClient> client, QString entityType,
                                                  QString recordId, QString userId);
    // The fields written for the operation; the revision is chosen against the server's version.
    static Json bodyFor(const SyncOperation &operation, const std::optional<Json> &existing);
    // A create or update whose answer is not read.
    QCoro::Task<void> write(std::shared_ptr<PocketBaseClient> client, QByteArray method, QString path, Json body);
    QCoro::Task<void> upsertRecord(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                   std::optional<Json> existing, QString userId);
    QCoro::Task<void> createOrRecover(std::shared_ptr<PocketBaseClient> client, SyncOperation operation,
                                      QString userId);

    QFuture<std::shared_ptr<PocketBaseClient>> m_client;
    const Clock &m_clock;
    Timers &m_timers;
    AsyncSlots m_listSlots{kListsAtOnce};
};

} // namespace vellora
