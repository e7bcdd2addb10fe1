#pragma once

#include "core/errors.h"
#include "core/preferences_store.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <QPromise>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace vellora::test {

// A preferences store in front of another one that behaves like a slower or failing device. A
// read takes its value at once but delivers it only on a later turn of the event loop, as a store
// reading from disk would (writes issued meanwhile are not in it). Reads of chosen keys can be held
// back until released, to stage which of two loads finishes first. A "power cut" lets a number of
// writes through and makes every later one fail without changing anything.
class ScriptedPreferencesStore final : public PreferencesStore
{
public:
    explicit ScriptedPreferencesStore(PreferencesStore &inner)
        : m_inner(inner)
    {}

    ~ScriptedPreferencesStore() override
    {
        releaseReads();
        releaseWrites();
    }

    void setReadsYield(bool yield) { m_readsYield = yield; }
    // Reads of matching keys wait until releaseReads().
    void holdReads(std::function<bool(const QString &key)> matches)
    {
        releaseReads();
        m_holdMatches = std::move(matches);
        m_release = std::make_shared<QPromise<void>>();
        m_release->start();
    }
    void releaseReads()
    {
        m_holdMatches = {};
        if (m_release)
            std::exchange(m_release, nullptr)->finish();
    }
    // Reads that were held back so far (released or not).
    int heldReadCount() const { return m_heldReads; }
    // Lets `count` more writes (a batch counts as one) through; later ones throw StateError.
    void cutPowerAfterWrites(int count) { m_writesLeft = count; }
    void restorePower() { m_writesLeft = -1; }
    // Reads of a matching key throw StateError, as a device that cannot be read.
    void failReadsOf(std::function<bool(const QString &key)> matches) { m_readFails = std::move(matches); }
    // Writes touching a matching key throw StateError without changing anything.
    void failWritesOf(std::function<bool(const QString &key)> matches) { m_writeFails = std::move(matches); }
    // Writes touching a matching key wait, writing nothing, until releaseWrites().
    void holdWritesOf(std::function<bool(const QString &key)> matches)
    {
        releaseWrites();
        m_writeHoldMatches = std::move(matches);
        m_writeRelease = std::make_shared<QPromise<void>>();
        m_writeRelease->start();
    }
    void releaseWrites()
    {
        m_writeHoldMatches = {};
        if (m_writeRelease)
            std::exchange(m_writeRelease, nullptr)->finish();
    }
    // Writes issued so far (a batch counts once).
    int writeCount() const { return m_writeCount; }

    QCoro::Task<std::optional<PrefValue>> get(QString key) override
    {
        if (m_readFails && m_readFails(key))
            throw StateError(QStringLiteral("Cannot read ") + key);
        const std::shared_ptr<QPromise<void>> hold = m_holdMatches && m_holdMatches(key) ? m_release : nullptr;
        QCoro::Task<std::optional<PrefValue>> reading = m_inner.get(std::move(key));
        std::optional<PrefValue> value = co_await std::move(reading);
        if (hold) {
            ++m_heldReads;
            QFuture<void> released = hold->future();
            co_await released;
        }
        QCoro::Task<void> waiting = yieldIfAsked();
        co_await std::move(waiting);
        co_return value;
    }

    QCoro::Task<QMap<QString, PrefValue>> getAll(QString prefix) override
    {
        QCoro::Task<QMap<QString, PrefValue>> reading = m_inner.getAll(std::move(prefix));
        QMap<QString, PrefValue> values = co_await std::move(reading);
        QCoro::Task<void> waiting = yieldIfAsked();
        co_await std::move(waiting);
        co_return values;
    }

    QCoro::Task<void> set(QString key, PrefValue value) override
    {
        QList<PrefWrite> writes{PrefWrite::set(std::move(key), std::move(value))};
        return writeBatch(std::move(writes));
    }

    QCoro::Task<void> remove(QString key) override
    {
        QList<PrefWrite> writes{PrefWrite::remove(std::move(key))};
        return writeBatch(std::move(writes));
    }

    QCoro::Task<void> writeBatch(QList<PrefWrite> writes) override
    {
        if (m_writesLeft == 0)
            throw StateError(QStringLiteral("The device is gone"));
        if (m_writeFails) {
            for (const PrefWrite &write : writes) {
                if (m_writeFails(write.key))
                    throw StateError(QStringLiteral("Cannot write ") + write.key);
            }
        }
        if (m_writeHoldMatches && std::any_of(writes.cbegin(), writes.cend(), [this](const PrefWrite &write) {
                return m_writeHoldMatches(write.key);
            })) {
            QFuture<void> released = m_writeRelease->future();
            co_await released;
        }
        if (m_writesLeft > 0)
            --m_writesLeft;
        ++m_writeCount;
        QCoro::Task<void> writing = m_inner.writeBatch(std::move(writes));
        co_await std::move(writing);
    }

private:
    QCoro::Task<void> yieldIfAsked()
    {
        if (m_readsYield) {
            QCoro::Task<void> sleeping = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(sleeping);
        }
    }

    PreferencesStore &m_inner;
    bool m_readsYield = false;
    int m_writesLeft = -1;
    int m_writeCount = 0;
    std::function<bool(const QString &)> m_holdMatches;
    std::function<bool(const QString &)> m_readFails;
    std::function<bool(const QString &)> m_writeFails;
    std::function<bool(const QString &)> m_writeHoldMatches;
    std::shared_ptr<QPromise<void>> m_writeRelease;
    std::shared_ptr<QPromise<void>> m_release;
    int m_heldReads = 0;
};

} // namespace vellora::test
