// The message loop of a library's windows when the application that loads
// the library runs none for them. A Windows application's thread runs a
// message loop that serves every window made on it, a library's among them;
// a Linux application has no loop a library could share, so a library that
// shows windows brings their loop:
//
// - in a process that already runs the GLib main loop (a GTK application),
//   the windows live on that loop's thread and their messages run inside
//   that loop, since the toolkit wants one thread;
// - in any other, the windows live on a thread of the loop's own, which runs
//   their message loop.
//
// Everything that touches the windows runs on the loop's thread: work from
// another thread is sent there and waited for, as SendMessage waits, so the
// library sees one thread at a time, as under a Windows application's loop.
// That thread is a single-threaded COM apartment.
#pragma once

#include "platform/base/wintypes.h"

#include <functional>
#include <memory>

namespace plat::ui {

class WindowLoop {
public:
    enum class Host {
        OwnThread, // a thread of the loop's own runs it
        MainLoop,  // the process's GLib main loop runs it
    };

    // A loop for windows a library is about to show. With `display`, the
    // window back end shows them (and the process's main loop, when it
    // runs one, is the host); without, the loop runs the control model
    // alone on a thread of its own. Null when no thread can be started.
    static std::unique_ptr<WindowLoop> Start(bool display);
    // Ends the loop (End) when it has not ended yet; where CanEndHere is
    // false the object must not be destroyed (its thread still uses it).
    ~WindowLoop();
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    Host Kind() const;
    DWORD ThreadId() const;
    bool OnLoopThread() const;
    // Whether End can end the loop on the calling thread.
    bool CanEndHere() const;

    // Runs `work` on the loop's thread: at once on that thread, else sent
    // there and waited for, the caller serving what is sent to it
    // meanwhile. False when the loop has ended and `work` did not run.
    // Nothing `work` throws leaves the loop's thread.
    bool Run(const std::function<void()>& work);

    // Ends the loop: its own thread finishes what it runs, leaves COM and
    // ends, and is waited for; a main loop just stops running the windows'
    // messages. The library's windows must be gone. A thread cannot wait for
    // itself: on the loop's own thread (CanEndHere false) nothing happens,
    // and the loop ends when another thread ends it or destroys it.
    void End();
    // At process exit: asks the loop's thread to run `last` (destroying
    // what windows are left) and end, and waits for it at most `limitMs`.
    // A thread still busy after that is left to the exit; so is this
    // object, which that thread may still use.
    static void EndAtExit(std::unique_ptr<WindowLoop> loop, std::function<void()> last, DWORD limitMs);

    class Impl;

private:
    explicit WindowLoop(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

} // namespace plat::ui
