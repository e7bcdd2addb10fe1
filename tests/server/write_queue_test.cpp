// The group commit queue: every write returns only after the group holding it was committed, a
// refused write keeps its failure to itself, and groups keep to the queue's size.
#include "database.h"

#include "support/test_main.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vellora::server;

// Runs the group commit queue against committers that only record what they are handed, so no
// database is involved. Many threads submit writes to one queue, and the committer marks some
// refused and notes the rest under a mutex. Each thread then compares its own write's error with
// that record as soon as submit returns. A second, single-threaded case has the committer throw
// once and then succeed.
class WriteQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void manyWritersShareCommitsAndEachLearnsItsOwnOutcome()
    {
        constexpr int kThreads = 24;
        constexpr int kWritesEach = 300;
        constexpr std::size_t kMaxRows = 16;
        std::mutex mutex;
        std::set<const WriteQueue::Write *> committed;
        std::atomic<int> groups{0};
        std::atomic<bool> oversized{false};
        std::atomic<bool> overlapping{false};
        std::atomic<int> inCommit{0};
        const WriteQueue::Committer commit = [&](const std::vector<WriteQueue::Write *> &group) {
            // The old value is nonzero only while another call has not yet reached the decrement
            // at the end, so overlapping commits are caught.
            if (inCommit++ != 0)
                overlapping = true;
            // One commit per write would make 24 * 300 = 7200 groups; the last check wants fewer.
            ++groups;
            std::size_t rows = 0;
            for (WriteQueue::Write *write : group)
                rows += write->rows;
            // Only groups of several writes are held to the limit: 5 + 5 + 5 rows fit in 16, one
            // more write of 2 would not.
            if (group.size() > 1 && rows > kMaxRows)
                oversized = true;
            for (WriteQueue::Write *write : group) {
                // Every third write of each thread is refused; the others in its group still commit.
                if (write->key.back() == 'x') {
                    // Stored in the write, not thrown, since a throw would fail the whole group.
                    write->error = std::make_exception_ptr(std::runtime_error("refused"));
                    continue;
                }
                std::lock_guard lock(mutex);
                committed.insert(write);
            }
            --inCommit;
        };
        std::atomic<int> wrong{0};
        {
            WriteQueue queue(kMaxRows);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kWritesEach; ++i) {
                        WriteQueue::Write write;
                        // Thread 7 uses "7x" for i = 0 and "7" for i = 1 and 2.
                        write.key = std::to_string(t) + (i % 3 == 0 ? "x" : "");
                        write.rows = static_cast<std::size_t>(1 + (i % 5));
                        queue.submit(write, commit);
                        const bool refused = static_cast<bool>(write.error);
                        bool wasCommitted = false;
                        {
                            std::lock_guard lock(mutex);
                            // The set holds addresses, and a later write may reuse this one's, so
                            // the entry is removed here or it would pass for that write's commit.
                            wasCommitted = committed.erase(&write) == 1;
                        }
                        // Wrong if the refusal is not the expected one, or if the write was both
                        // refused and committed, or neither.
                        if (refused != (i % 3 == 0) || wasCommitted == refused)
                            ++wrong;
                    }
                });
            }
            for (auto &thread : threads)
                thread.join();
        }
        QCOMPARE(wrong.load(), 0);
        QVERIFY(!oversized);
        QVERIFY(!overlapping);
        // Writes arriving together share commits.
        QVERIFY2(groups < kThreads * kWritesEach, std::to_string(groups.load()).c_str());
    }

    // A committer that throws fails every write of its group, and the queue goes on.
    void aFailedCommitFailsItsGroupOnly()
    {
        WriteQueue queue(8);
        std::atomic<bool> fail{true};
        const WriteQueue::Committer commit = [&](const std::vector<WriteQueue::Write *> &) {
            // exchange returns true only on the first call, so the first commit throws and the
            // second succeeds.
            if (fail.exchange(false))
                throw std::runtime_error("disk full");
        };
        WriteQueue::Write first;
        queue.submit(first, commit);
        QVERIFY(first.error);
        WriteQueue::Write second;
        queue.submit(second, commit);
        QVERIFY(!second.error);
    }
};

VELLORA_TEST_MAIN_CORE(WriteQueueTest)

#include "write_queue_test.moc"
