// Sequencing a test with a thread that waits on the test's clock.
#pragma once

#include "platform/kernel/TestClock.h"

#include <chrono>
#include <thread>

namespace plat::rpc::testing {

// Waits (in real time, bounded) until `condition` holds, then until a
// thread sleeps on `clock` with a deadline: the thread has done what makes
// the condition true and waits anew.
template <class Condition>
bool SleepsWhen(TestClock& clock, Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return clock.WaitForSleepers(1);
}

} // namespace plat::rpc::testing
