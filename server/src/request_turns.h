#pragma once

#include <semaphore>

namespace vellora::server {

// The turns of the requests being handled: at most `count` at once. A request takes its turn once
// it has arrived whole and gives it back before its answer goes out, so a peer that sends or reads
// slowly holds none; a request that waits on another service (a provider's key set, a code
// exchange) gives its turn back meanwhile (OutsideTurn). Which turns a thread holds is its own.
class RequestTurns
{
public:
    explicit RequestTurns(int count);

    // Waits for a turn for the calling thread; a thread that holds one already keeps it.
    void take();
    // Gives back the calling thread's turn, if it holds one of these.
    void release();

private:
    std::counting_semaphore<> m_free;
};

// Gives back the calling thread's turn for as long as it lives (if it holds one) and waits for one
// again when it ends. Does nothing on a thread that handles no request.
class OutsideTurn
{
public:
    OutsideTurn();
    ~OutsideTurn();
    OutsideTurn(const OutsideTurn &) = delete;
    OutsideTurn &operator=(const OutsideTurn &) = delete;

private:
    RequestTurns *m_given = nullptr;
};

} // namespace vellora::server
