#include "request_turns.h"

namespace vellora::server {

namespace {

// The turns the calling thread holds one of, if any.
thread_local RequestTurns *t_held = nullptr;

} // namespace

RequestTurns::RequestTurns(int count)
    : m_free(count)
{}

void RequestTurns::take()
{
    if (t_held == this)
        return;
    m_free.acquire();
    t_held = this;
}

void RequestTurns::release()
{
    if (t_held != this)
        return;
    t_held = nullptr;
    m_free.release();
}

OutsideTurn::OutsideTurn()
    : m_given(t_held)
{
    if (m_given)
        m_given->release();
}

OutsideTurn::~OutsideTurn()
{
    if (m_given)
        m_given->take();
}

} // namespace vellora::server
