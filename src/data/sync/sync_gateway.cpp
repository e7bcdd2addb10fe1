#include "data/sync/sync_gateway.h"

#include <exception>

namespace vellora {

QCoro::Task<DateTime> SyncGateway::pullAll(std::optional<DateTime> since, QString userId, SyncPageTaker take)
{
    DateTime cursor;
    QCoro::Task<SyncPullResult> pulling = pull(since, userId);
    while (true) {
        SyncPullResult page = co_await std::move(pulling);
        cursor = page.cursor;
        // A page that did not move the cursor would come back the same forever.
        const bool last = !page.hasMore || (since && cursor.isAtSameMomentAs(*since));
        if (!last) {
            since = cursor;
            // The next page is on its way while this one is taken.
            pulling = pull(since, userId);
        }
        std::exception_ptr failure;
        try {
            if (!page.records.isEmpty()) {
                QCoro::Task<void> taking = take(std::move(page.records));
                co_await std::move(taking);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The page asked for ahead is awaited before the call fails; what it holds is not used.
            if (!last) {
                try {
                    co_await std::move(pulling);
                } catch (...) {
                }
            }
            std::rethrow_exception(failure);
        }
        if (last)
            break;
    }
    co_return cursor;
}

} // namespace vellora
