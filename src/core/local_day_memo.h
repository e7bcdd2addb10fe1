#pragma once

#include <QDate>

#include <memory>
#include <optional>

namespace vellora {

// A memo of local days for reading many stored times at once. While a Use of it lives on a thread,
// local wall times that DateTime::parse reads there take their day's start from the memo instead
// of asking the C library for each (which takes a process-wide lock and looks at the zone file
// every time, so threads reading a long list wait for each other). A day goes into the memo only
// when its start, its noon and the next day's start lie 12 and 24 hours apart, that is when its
// offset does not change; a time on any other day is converted as without a memo. One memo serves
// one read: a change of time zone meanwhile is seen by the next.
class LocalDayMemo
{
public:
    LocalDayMemo();
    ~LocalDayMemo();
    LocalDayMemo(const LocalDayMemo &) = delete;
    LocalDayMemo &operator=(const LocalDayMemo &) = delete;

    // Makes `memo` the one this thread's parses use, until the Use ends.
    class Use
    {
    public:
        explicit Use(LocalDayMemo &memo);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        LocalDayMemo *m_previous;
    };

    // The one this thread uses; none outside a Use.
    static LocalDayMemo *current();

    // The instant (milliseconds since the epoch) local midnight of `date` is; none for a day whose
    // offset changes. Safe from several threads.
    std::optional<qint64> startOfDay(QDate date);

private:
    struct Days;
    std::unique_ptr<Days> m_days;
};

} // namespace vellora
