#pragma once

#include <QCoroTask>

#include <deque>
#include <memory>

template<typename T>
class QPromise;

namespace vellora {

// Lets at most `count` asynchronous operations on the UI thread hold a slot at once; the others
// wait in the order they asked.
//
//     const AsyncSlots::Slot slot = co_await m_slots.take();
//     ... // the slot goes back when `slot` goes away, also when this throws
//
// The slots must outlive every slot taken from them.
class AsyncSlots
{
public:
    class Slot
    {
    public:
        Slot() = default;
        explicit Slot(AsyncSlots *owner);
        Slot(Slot &&other) noexcept;
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot();

    private:
        void release();
        AsyncSlots *m_owner = nullptr;
    };

    explicit AsyncSlots(int count);
    AsyncSlots(const AsyncSlots &) = delete;
    AsyncSlots &operator=(const AsyncSlots &) = delete;

    // Completes once a slot is free.
    QCoro::Task<Slot> take();

private:
    // A released slot goes to the longest waiting caller, else back to the free ones.
    void handOn();

    int m_free;
    std::deque<std::shared_ptr<QPromise<void>>> m_waiting;
};

} // namespace vellora
