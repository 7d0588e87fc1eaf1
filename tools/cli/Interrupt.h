// Ctrl-C and SIGTERM during a scan. The first signal is noted, and the
// program says on its error output that the scan is being stopped and that
// a second Ctrl-C quits at once; the scan looks at the note at its safe
// points and cancels through its own path (the TWAIN application's reset,
// the WIA callback's cancel, the service's abort), so that whole pages stay
// and no part of one is left. A scanner that is stuck or slow can hold the
// scan inside one call for long: the second signal then ends the program at
// once with kExitInterrupted, removing the part file of the page coming in.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace cli {

// The status of a program a signal stopped: 128 + SIGINT, as a shell
// reports it.
constexpr int kExitInterrupted = 130;

// From here on SIGINT and SIGTERM are noted instead of ending `program`,
// whose name begins what it says about them.
void CatchInterrupts(const char* program);

// True once one came.
bool Interrupted();

// The part file the page coming in is written to, which the second signal
// removes, together with the part file a writer of it may be making (its
// name followed by ".part", as a TWAIN source writes a file transfer's
// page). An empty path: no page is being written.
void SetPartFile(const std::string& path);

// Runs `stop` on a thread of its own as soon as the first signal comes (at
// once when it already came), for as long as the watch lives; for a scan
// that waits inside a call which only a call from another thread can cut
// short. Only one watch at a time, once CatchInterrupts has run.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> stop);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::function<void()> m_stop;
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};

} // namespace cli
