#pragma once

#include "core/date_time.h"

namespace vellora::test {

// A clock that stands still until a test sets or advances it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(DateTime start = DateTime::local(2026, 3, 14, 9, 30))
        : m_now(start.toLocal())
    {}

    DateTime now() const override { return m_now; }
    void set(DateTime value) { m_now = value.toLocal(); }
    void advanceMicroseconds(qint64 us) { m_now = m_now.addMicroseconds(us); }
    void advanceSeconds(qint64 s) { m_now = m_now.addSeconds(s); }

private:
    DateTime m_now;
};

} // namespace vellora::test
