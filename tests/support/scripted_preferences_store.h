#pragma once

#include "core/errors.h"
#include "core/preferences_store.h"

#include <QCoroTimer>

#include <chrono>

namespace vellora::test {

// A preferences store in front of another one that behaves like a slower or failing device. A
// read takes its value at once but delivers it only on a later turn of the event loop, as a store
// reading from disk would (writes issued meanwhile are not in it). A "power cut" lets a number of
// writes through and makes every later one fail without changing anything.
class ScriptedPreferencesStore final : public PreferencesStore
{
public:
    explicit ScriptedPreferencesStore(PreferencesStore &inner)
        : m_inner(inner)
    {}

    void setReadsYield(bool yield) { m_readsYield = yield; }
    // Lets `count` more writes (a batch counts as one) through; later ones throw StateError.
    void cutPowerAfterWrites(int count) { m_writesLeft = count; }
    void restorePower() { m_writesLeft = -1; }

    QCoro::Task<std::optional<PrefValue>> get(QString key) override
    {
        QCoro::Task<std::optional<PrefValue>> reading = m_inner.get(std::move(key));
        std::optional<PrefValue> value = co_await std::move(reading);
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
        if (m_writesLeft > 0)
            --m_writesLeft;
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
};

} // namespace vellora::test
