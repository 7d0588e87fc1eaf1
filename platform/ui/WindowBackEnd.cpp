/*
 * Loads the window back end's module once per process and hands out its two entry points.
 * LoadModule opens the shared library a single time and keeps it mapped. Open looks up the back
 * end's entry and calls it, and LoadWindowBackEnd stores that answer once in an atomic that
 * ActiveWindowBackEnd reads. GetMainLoopHost reaches the module's host entry without opening the
 * toolkit, and it and AdoptWindowBackEnd give null when no display is named.
 */
#include "platform/ui/WindowBackEnd.h"
#include "platform/ui/Display.h"
#include "platform/kernel/Messages.h"
#include "platform/resources/module.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace plat::ui {

namespace {

std::atomic<WindowBackEnd*> g_backEnd{nullptr};

// The module sits beside this library (in the build's bin folder, in an
// installation's library folder and beside every installed copy of it).
std::string ModulePath() { return plat::PlatformFolder() + "/" + kWindowBackEndModule; }

// Kept loaded for the process's life: the toolkit cannot be unloaded.
void* LoadModule()
{
    static void* module = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NODELETE keeps the module mapped even after a dlclose; a failed load is reported
        // once, and every later call gets null.
        module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module)
            std::fprintf(stderr, "No window back end: %s\n", dlerror());
    });
    return module;
}

WindowBackEnd* Open()
{
    void* module = LoadModule();
    auto open = module ? reinterpret_cast<OpenWindowBackEndProc>(dlsym(module, kWindowBackEndEntry)) : nullptr;
    return open ? open() : nullptr;
}

} // namespace

WindowBackEnd* ActiveWindowBackEnd() { return g_backEnd.load(); }

WindowBackEnd* LoadWindowBackEnd()
{
    static std::once_flag once;
    // Open runs on the first caller's thread, where the module's entry opens the display; a null
    // answer also holds for the process.
    std::call_once(once, [] { g_backEnd.store(Open()); });
    return g_backEnd.load();
}

MainLoopHost* GetMainLoopHost()
{
    if (!DisplayNamed())
        return nullptr;
    void* module = LoadModule();
    // Only the host entry is looked up here, so the toolkit stays unopened.
    auto host = module ? reinterpret_cast<MainLoopHostProc>(dlsym(module, kMainLoopHostEntry)) : nullptr;
    return host ? host() : nullptr;
}

WindowBackEnd* AdoptWindowBackEnd()
{
    if (!DisplayNamed())
        return nullptr;
    WindowBackEnd* backEnd = LoadWindowBackEnd();
    if (backEnd)
        backEnd->AdoptCallingThread();
    return backEnd;
}

bool PumpMessagesUntil(const std::function<bool()>& done, int limitMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Each round empties the queue, asks done, then sleeps up to 20 ms or until input comes; with
    // limitMs of 0 or less the loop never runs and done is never asked.
    while (std::chrono::steady_clock::now() < limit) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
}

} // namespace plat::ui
