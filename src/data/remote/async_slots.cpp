/*
 * Shares a fixed number of slots among coroutines. take() uses up a free slot or queues a promise,
 * and a Slot that is destroyed or overwritten calls handOn(), which finishes the oldest promise or
 * raises the free count.
 */
#include "data/remote/async_slots.h"

#include <QCoroFuture>

#include <QPromise>

#include <utility>

namespace vellora {

AsyncSlots::Slot::Slot(AsyncSlots *owner)
    : m_owner(owner)
{}

AsyncSlots::Slot::Slot(Slot &&other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
{}

AsyncSlots::Slot &AsyncSlots::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

AsyncSlots::Slot::~Slot()
{
    release();
}

// Clearing the owner first makes a second release do nothing, so a slot goes back once.
void AsyncSlots::Slot::release()
{
    if (AsyncSlots *owner = std::exchange(m_owner, nullptr))
        owner->handOn();
}

AsyncSlots::AsyncSlots(int count)
    : m_free(count)
{}

QCoro::Task<AsyncSlots::Slot> AsyncSlots::take()
{
    // m_free is above 0 only while nobody waits, so a newcomer can't overtake the queue.
    if (m_free > 0) {
        --m_free;
        co_return Slot(this);
    }
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    m_waiting.push_back(turn);
    co_await turn->future();
    // handOn passed the released slot on to this caller.
    co_return Slot(this);
}

void AsyncSlots::handOn()
{
    if (m_waiting.empty()) {
        ++m_free;
        return;
    }
    // m_free stays as it is here, because the slot passes straight to the waiter.
    const std::shared_ptr<QPromise<void>> next = std::move(m_waiting.front());
    m_waiting.pop_front();
    next->finish();
}

} // namespace vellora
