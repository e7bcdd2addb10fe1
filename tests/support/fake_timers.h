#pragma once

#include "core/timers.h"
#include "support/fake_clock.h"

#include <QList>

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

namespace vellora::test {

// One-shot timers that run on a FakeClock: nothing fires until the test advances time, and then
// every call that came due fires in order of its time (the clock set to that time while it runs).
class FakeTimers final : public Timers
{
public:
    explicit FakeTimers(FakeClock &clock)
        : m_clock(clock)
    {}

    TimerHandle callAfter(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        auto entry = std::make_shared<Entry>(
            Entry{m_clock.now().addMilliseconds(delay.count()), m_nextSequence++, std::move(callback), delay});
        m_entries.push_back(entry);
        return std::make_unique<Call>(entry);
    }

    // Moves the clock forward, firing what comes due on the way (also calls started meanwhile).
    void advance(std::chrono::milliseconds by)
    {
        const DateTime target = m_clock.now().addMilliseconds(by.count());
        for (;;) {
            prune();
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
                return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
            });
            if (next == m_entries.end() || (*next)->due > target)
                break;
            std::shared_ptr<Entry> entry = *next;
            m_entries.erase(next);
            if (entry->due > m_clock.now())
                m_clock.set(entry->due);
            entry->cancelled = true;
            const std::function<void()> callback = std::move(entry->callback);
            callback();
        }
        m_clock.set(target);
    }

    // Calls still waiting.
    int pending()
    {
        prune();
        return static_cast<int>(m_entries.size());
    }

    // The delays asked for by the calls still waiting, earliest first.
    QList<std::chrono::milliseconds> pendingDelays()
    {
        prune();
        std::vector<std::shared_ptr<Entry>> entries(m_entries.begin(), m_entries.end());
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a->due < b->due; });
        QList<std::chrono::milliseconds> delays;
        for (const auto &entry : entries)
            delays.append(entry->delay);
        return delays;
    }

private:
    struct Entry
    {
        DateTime due;
        quint64 sequence = 0;
        std::function<void()> callback;
        std::chrono::milliseconds delay{};
        bool cancelled = false;
    };

    class Call final : public TimerCall
    {
    public:
        explicit Call(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry))
        {}
        ~Call() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    void prune()
    {
        m_entries.remove_if([](const auto &entry) { return entry->cancelled; });
    }

    FakeClock &m_clock;
    std::list<std::shared_ptr<Entry>> m_entries;
    quint64 m_nextSequence = 0;
};

} // namespace vellora::test
