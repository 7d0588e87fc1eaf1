#include "platform/ui/WindowLoop.h"

#include "platform/com/objbase.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Messages.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/Window.h"
#include "platform/ui/WindowBackEnd.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace plat::ui {

namespace {

constexpr LPCWSTR kCallWindowClass = u"QbkWindowLoopCalls";
// lParam: the std::function to run, the sender's.
constexpr UINT kRunWork = WM_APP + 0x51;
// Posted at exit: run the loop's last work and end.
constexpr UINT kEndAtExit = WM_APP + 0x52;

} // namespace

// What both kinds of loop share: the loop's thread and the window other
// threads send their work to.
class WindowLoop::Impl {
public:
    virtual ~Impl() = default;
    virtual Host Kind() const = 0;
    virtual void End() = 0;
    // Posts the exit's end; false when that is not done this way.
    virtual bool PostEndAtExit(std::function<void()>) { return false; }
    // Waits at most `limitMs` for the loop's own thread; true when it ended.
    virtual bool WaitForEnd(DWORD) { return false; }

    DWORD ThreadId() const { return m_threadId; }
    bool Run(const std::function<void()>& work);

protected:
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
    std::function<void()> m_last; // the work of the end at exit
};

namespace {

// Runs the work a message carries; nothing it throws goes further.
void RunCarriedWork(LPARAM lParam)
{
    try {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
    } catch (...) {
        std::fputs("window loop: work on the loop's thread failed with an exception\n", stderr);
    }
}

// The procedure of the window other threads send their work to.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunWork) {
        RunCarriedWork(lParam);
        return TRUE;
    }
    if (message == kEndAtExit) {
        auto* last = reinterpret_cast<std::function<void()>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (last && *last)
            RunCarriedWork(reinterpret_cast<LPARAM>(last));
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// That window, one a loop, made on the loop's thread; `last` is the work
// of the loop's end at exit.
HWND CreateCallWindow(std::function<void()>* last)
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CallWindowProcedure;
        windowClass.lpszClassName = kCallWindowClass;
        RegisterClassW(&windowClass);
    });
    HWND hwnd = CreateWindowExW(0, kCallWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (hwnd)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(last));
    return hwnd;
}

} // namespace

bool WindowLoop::Impl::Run(const std::function<void()>& work)
{
    if (GetCurrentThreadId() == m_threadId) {
        RunCarriedWork(reinterpret_cast<LPARAM>(&work));
        return true;
    }
    // SendMessage answers 0 when the window is gone or its thread ends
    // before it took the message.
    return m_window && SendMessageW(m_window, kRunWork, 0, reinterpret_cast<LPARAM>(&work)) != 0;
}

namespace {

// A thread of the loop's own: a single-threaded apartment running a plain
// message loop, which also runs the window back end's pump while it waits.
class OwnThreadLoop : public WindowLoop::Impl {
public:
    explicit OwnThreadLoop(bool display) : m_display(display) {}
    ~OwnThreadLoop() override { End(); }

    bool Start()
    {
        m_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_started)
            return false;
        m_thread = CreateThread(nullptr, 0, &ThreadRoutine, this, 0, &m_threadId);
        if (!m_thread)
            return false;
        WaitForSingleObject(m_started, INFINITE);
        return m_window != nullptr;
    }

    WindowLoop::Host Kind() const override { return WindowLoop::Host::OwnThread; }

    void End() override
    {
        if (!m_thread)
            return;
        if (GetCurrentThreadId() == m_threadId)
            return; // it cannot wait for itself
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(m_thread, INFINITE);
        Close();
    }

    bool PostEndAtExit(std::function<void()> last) override
    {
        m_last = std::move(last);
        return m_window && PostMessageW(m_window, kEndAtExit, 0, 0);
    }

    // At exit the calling thread's own state in the platform is gone: the
    // wait is a plain one, in real time, and the handles stay to the exit.
    bool WaitForEnd(DWORD limitMs) override
    {
        std::unique_lock lock(m_endMutex);
        if (!m_endCondition.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_ended; }))
            return false;
        m_thread = nullptr; // ended: nothing more to wait for
        return true;
    }

private:
    static DWORD ThreadRoutine(LPVOID parameter)
    {
        auto* loop = static_cast<OwnThreadLoop*>(parameter);
        loop->Loop();
        std::lock_guard lock(loop->m_endMutex);
        loop->m_ended = true;
        loop->m_endCondition.notify_all();
        return 0;
    }

    void Loop()
    {
        EnsureThreadMessageQueue();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (m_display)
            AdoptWindowBackEnd();
        m_window = CreateCallWindow(&m_last);
        SetEvent(m_started);
        if (m_window) {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            DestroyWindow(m_window);
        }
        CoUninitialize();
    }

    void Close()
    {
        CloseHandle(m_thread);
        m_thread = nullptr;
        if (m_started)
            CloseHandle(m_started);
        m_started = nullptr;
    }

    const bool m_display;
    HANDLE m_started = nullptr;
    HANDLE m_thread = nullptr;
    std::mutex m_endMutex;
    std::condition_variable m_endCondition;
    bool m_ended = false;
};

// The application's GLib main loop: the windows live on the thread that
// runs it, and a source in it runs their messages. Made and ended on that
// thread; other threads send their work there.
class MainLoopHosted : public WindowLoop::Impl {
public:
    explicit MainLoopHosted(MainLoopHost& host) : m_host(host) {}
    ~MainLoopHosted() override { End(); }

    // False when nobody runs a main loop (a thread of its own serves then).
    bool Start()
    {
        const MainLoopHost::Runner runner = m_host.WhoRunsMainLoop();
        if (runner == MainLoopHost::Runner::Nobody)
            return false;
        if (runner == MainLoopHost::Runner::CallingThread) {
            SetUp();
            return m_window != nullptr;
        }
        // The loop's thread sets up when the loop comes to it; this thread
        // waits, as for any work sent there.
        m_setUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_setUp)
            return false;
        m_host.Invoke(&SetUpThunk, this);
        WaitForSingleObject(m_setUp, INFINITE);
        return m_window != nullptr;
    }

    WindowLoop::Host Kind() const override { return WindowLoop::Host::MainLoop; }

    void End() override
    {
        if (!m_window && !m_enteredCom)
            return;
        if (GetCurrentThreadId() == m_threadId)
            TearDown();
        else
            Run([this] { TearDown(); });
        if (m_setUp)
            CloseHandle(m_setUp);
        m_setUp = nullptr;
    }

private:
    static void SetUpThunk(void* self)
    {
        auto* loop = static_cast<MainLoopHosted*>(self);
        loop->SetUp();
        SetEvent(loop->m_setUp);
    }

    void SetUp()
    {
        m_threadId = GetCurrentThreadId();
        EnsureThreadMessageQueue();
        // The thread may be in COM already (the application's choice).
        m_enteredCom = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        AdoptWindowBackEnd();
        m_window = CreateCallWindow(&m_last);
        if (m_window)
            m_source = m_host.AttachMessageSource();
    }

    void TearDown()
    {
        if (m_source)
            m_host.DetachMessageSource(m_source);
        m_source = nullptr;
        DestroyWindow(m_window);
        m_window = nullptr;
        if (m_enteredCom)
            CoUninitialize();
        m_enteredCom = false;
    }

    MainLoopHost& m_host;
    HANDLE m_setUp = nullptr;
    void* m_source = nullptr;
    bool m_enteredCom = false;
};

} // namespace

WindowLoop::WindowLoop(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WindowLoop::~WindowLoop() = default;

std::unique_ptr<WindowLoop> WindowLoop::Start(bool display)
{
    if (MainLoopHost* host = display ? GetMainLoopHost() : nullptr) {
        auto hosted = std::make_unique<MainLoopHosted>(*host);
        if (hosted->Start())
            return std::unique_ptr<WindowLoop>(new WindowLoop(std::move(hosted)));
    }
    auto own = std::make_unique<OwnThreadLoop>(display);
    if (!own->Start())
        return nullptr;
    return std::unique_ptr<WindowLoop>(new WindowLoop(std::move(own)));
}

WindowLoop::Host WindowLoop::Kind() const { return m_impl->Kind(); }

DWORD WindowLoop::ThreadId() const { return m_impl->ThreadId(); }

bool WindowLoop::OnLoopThread() const { return GetCurrentThreadId() == m_impl->ThreadId(); }

bool WindowLoop::CanEndHere() const { return Kind() == Host::MainLoop || !OnLoopThread(); }

bool WindowLoop::Run(const std::function<void()>& work) { return m_impl->Run(work); }

void WindowLoop::End() { m_impl->End(); }

void WindowLoop::EndAtExit(std::unique_ptr<WindowLoop> loop, std::function<void()> last, DWORD limitMs)
{
    if (!loop)
        return;
    if (loop->OnLoopThread()) {
        if (last)
            last();
        if (loop->CanEndHere())
            loop->End();
        else
            (void)loop.release(); // the process ends under it
        return;
    }
    // A main loop's thread is the application's: at exit nothing can be
    // sent to it any more.
    if (loop->Kind() == Host::MainLoop) {
        (void)loop.release();
        return;
    }
    if (loop->m_impl->PostEndAtExit(std::move(last)) && !loop->m_impl->WaitForEnd(limitMs)) {
        std::fprintf(stderr, "window loop: its thread did not end within %u ms; left to the process's exit\n",
                     static_cast<unsigned>(limitMs));
        (void)loop.release(); // the thread may still use it
    }
}

} // namespace plat::ui
