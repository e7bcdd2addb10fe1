#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace vellora::test {

// Switches the process to another time zone (a TZ name) until the end of the scope, and back to the
// zone before it however the scope is left, a failed check included.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
        : m_previous(qgetenv("TZ"))
        , m_hadZone(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray m_previous;
    bool m_hadZone;
};

} // namespace vellora::test
