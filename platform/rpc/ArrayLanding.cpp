/*
 * A thread-local slot holds the thread's landing. Each ArrayLanding swaps its buffer in (size 0
 * when null) and restores the outer one when destroyed. TakeForCall empties the slot.
 */
#include "platform/rpc/ArrayLanding.h"

#include <utility>

namespace plat::rpc {
namespace {

thread_local ArrayLanding::Place t_landing;

} // namespace

ArrayLanding::ArrayLanding(void* buffer, std::size_t size)
    : m_outer(std::exchange(t_landing, Place{static_cast<std::uint8_t*>(buffer), buffer ? size : 0}))
{
}

ArrayLanding::~ArrayLanding() { t_landing = m_outer; }

ArrayLanding::Place ArrayLanding::TakeForCall() { return std::exchange(t_landing, Place{}); }

} // namespace plat::rpc
