// The loop of a library's windows on a thread of its own (without a display:
// the control model alone): work sent from elsewhere runs there and is
// waited for, the windows made there get their messages and timers without
// anyone else pumping, and the loop ends cleanly.
#include "platform/ui/WindowLoop.h"

#include "platform/com/objbase.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Messages.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/Window.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using plat::ui::WindowLoop;

constexpr LPCWSTR kClass = u"WindowLoopTestWindow";
constexpr UINT kPing = WM_APP + 7;

// Signals the event in its user data when it sees kPing or a timer.
LRESULT TestWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPing || message == WM_TIMER) {
        SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &TestWindowProcedure;
        windowClass.lpszClassName = kClass;
        RegisterClassW(&windowClass);
    }

    void SetUp() override
    {
        m_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_loop = WindowLoop::Start(false);
        ASSERT_NE(m_loop, nullptr);
    }

    void TearDown() override
    {
        m_loop.reset();
        CloseHandle(m_seen);
    }

    // A window made on the loop's thread, which signals m_seen.
    HWND MakeWindow()
    {
        HWND hwnd = nullptr;
        EXPECT_TRUE(m_loop->Run([&] {
            hwnd = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_seen));
        }));
        return hwnd;
    }

    HANDLE m_seen = nullptr;
    std::unique_ptr<WindowLoop> m_loop;
};

TEST_F(WindowLoopTest, WorkRunsOnTheLoopsOwnApartmentThreadAndIsWaitedFor)
{
    EXPECT_EQ(m_loop->Kind(), WindowLoop::Host::OwnThread);
    EXPECT_FALSE(m_loop->OnLoopThread());
    EXPECT_TRUE(m_loop->CanEndHere());
    DWORD ranOn = 0;
    HRESULT comState = S_OK;
    bool nestedRanAtOnce = false;
    ASSERT_TRUE(m_loop->Run([&] {
        ranOn = GetCurrentThreadId();
        // The thread is a single-threaded apartment already: entering again
        // in that model answers S_FALSE.
        comState = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(comState))
            CoUninitialize();
        // On the loop's thread, work runs at once and the loop cannot end
        // itself.
        m_loop->Run([&] { nestedRanAtOnce = m_loop->OnLoopThread(); });
        EXPECT_FALSE(m_loop->CanEndHere());
    }));
    EXPECT_EQ(ranOn, m_loop->ThreadId());
    EXPECT_NE(ranOn, GetCurrentThreadId());
    EXPECT_EQ(comState, S_FALSE);
    EXPECT_TRUE(nestedRanAtOnce);
}

TEST_F(WindowLoopTest, WindowsMadeThereGetTheirMessagesAndTimersWithoutTheCallerPumping)
{
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), m_loop->ThreadId());

    ASSERT_TRUE(PostMessageW(hwnd, kPing, 0, 0));
    EXPECT_EQ(WaitForSingleObject(m_seen, INFINITE), WAIT_OBJECT_0);

    ASSERT_TRUE(m_loop->Run([&] { SetTimer(hwnd, 1, USER_TIMER_MINIMUM, nullptr); }));
    EXPECT_EQ(WaitForSingleObject(m_seen, INFINITE), WAIT_OBJECT_0);
    m_loop->Run([&] { DestroyWindow(hwnd); });
}

TEST_F(WindowLoopTest, AfterTheEndNothingRunsAndTheThreadIsGone)
{
    const DWORD thread = m_loop->ThreadId();
    m_loop->End();
    bool ran = false;
    EXPECT_FALSE(m_loop->Run([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(PostThreadMessageW(thread, WM_NULL, 0, 0));
}

TEST_F(WindowLoopTest, WorkThatThrowsStaysOnTheLoopsThread)
{
    EXPECT_TRUE(m_loop->Run([] { throw std::runtime_error("the work failed"); }));
    bool ranAfter = false;
    EXPECT_TRUE(m_loop->Run([&] { ranAfter = true; }));
    EXPECT_TRUE(ranAfter);
}

// At exit the loop runs its last work (the library's windows go) and ends
// within the bound.
TEST_F(WindowLoopTest, AtExitTheLastWorkRunsOnTheLoopsThreadBeforeItEnds)
{
    std::atomic<DWORD> lastRanOn{0};
    const DWORD thread = m_loop->ThreadId();
    WindowLoop::EndAtExit(
        std::move(m_loop), [&] { lastRanOn = GetCurrentThreadId(); }, 10000);
    EXPECT_EQ(lastRanOn.load(), thread);
}

} // namespace
