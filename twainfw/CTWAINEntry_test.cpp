// The source's windows on a loop of the source's own: an enable that shows
// windows starts it, every triplet runs on its thread while it lasts, the
// notifications the windows cause come from that thread, and the loop ends
// with the windows, also when the application disables the source from
// inside a notification.
#include "twainfw/CTWAINDataSource.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/Messages.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/Window.h"
#include "twainfw/DSMEntry.h"
#include "twainfw/TestDataSource.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Trellis {
namespace {

constexpr LPCWSTR kClass = u"EntryTestDialog";
// Posted to the dialog: the person presses Scan or Cancel.
constexpr UINT kPressScan = WM_APP + 1;
constexpr UINT kPressCancel = WM_APP + 2;

class LoopSource;
LoopSource* g_source = nullptr;

// A source whose settings window is a real window of the thread that made
// it, and which records on which thread things happen.
class LoopSource : public testing::TestDataSource {
public:
    bool WantsWindowLoop(bool showUI, bool uiOnly) override { return showUI || uiOnly; }

    CTWAINWindow* CreateUIWindow(CTWAINWindow* parent, bool uiOnly) override
    {
        if (FailCreation)
            ThrowFailure(TWCC_LOWMEMORY);
        WindowThread = GetCurrentThreadId();
        Dialog = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        return TestDataSource::CreateUIWindow(parent, uiOnly);
    }
    void DestroyUIWindow() override
    {
        if (Dialog) {
            DestroyThread = GetCurrentThreadId();
            DestroyWindow(Dialog);
            Dialog = nullptr;
        }
        CTWAINDataSource::DestroyUIWindow();
    }
    TW_PENDINGXFERS QueryPendingXfers() override
    {
        QueryThread = GetCurrentThreadId();
        return TestDataSource::QueryPendingXfers();
    }

    bool FailCreation = false;
    HWND Dialog = nullptr;
    std::atomic<DWORD> WindowThread{0};
    std::atomic<DWORD> DestroyThread{0};
    std::atomic<DWORD> QueryThread{0};
};

LRESULT DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPressScan)
        g_source->SignalXferReady();
    else if (message == kPressCancel)
        g_source->SignalCloseDSRequest();
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// What the application was told, and on which thread.
struct Told {
    HANDLE event = nullptr;
    std::atomic<TW_UINT16> msg{MSG_NULL};
    std::atomic<DWORD> thread{0};
    bool disableWhenAsked = false;
};
Told g_told;

TW_IDENTITY g_app{};

TW_UINT16 FakeDSMEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    if (dat != DAT_NULL)
        return TWRC_FAILURE;
    // An application that disables the source from its callback.
    if (msg == MSG_CLOSEDSREQ && g_told.disableWhenAsked) {
        TW_USERINTERFACE ui{};
        g_source->Entry(&g_app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    g_told.thread = GetCurrentThreadId();
    g_told.msg = msg;
    SetEvent(g_told.event);
    return TWRC_SUCCESS;
}

class EntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &DialogProcedure;
        windowClass.lpszClassName = kClass;
        RegisterClassW(&windowClass);
    }

    void SetUp() override
    {
        g_source = &ds;
        g_told.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_told.disableWhenAsked = false;
        g_app.Id = 1;
        ds.Init(nullptr);
        TW_ENTRYPOINT entry{};
        entry.Size = sizeof entry;
        entry.DSM_Entry = &FakeDSMEntry;
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry));
        TW_IDENTITY assigned = ds.GetIdentity();
        assigned.Id = 2;
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &assigned));
    }

    void TearDown() override
    {
        TW_USERINTERFACE ui{};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        TW_IDENTITY own = ds.GetIdentity();
        Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &own);
        SetDSMEntryPoint(nullptr);
        CloseHandle(g_told.event);
        g_source = nullptr;
    }

    int Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return ds.Entry(&g_app, dg, dat, msg, data); }

    int Enable(bool showUI)
    {
        TW_USERINTERFACE ui{};
        ui.ShowUI = showUI;
        return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    // The person presses a button; what the application is told.
    TW_UINT16 Press(UINT button)
    {
        EXPECT_TRUE(PostMessageW(ds.Dialog, button, 0, 0));
        EXPECT_EQ(WaitForSingleObject(g_told.event, INFINITE), WAIT_OBJECT_0);
        return g_told.msg;
    }

    LoopSource ds;
};

TEST_F(EntryTest, WhileTheDialogIsUpEveryTripletRunsOnItsLoopAndDisablingEndsIt)
{
    ASSERT_EQ(TWRC_SUCCESS, Enable(true));
    const DWORD loop = ds.WindowLoopThread();
    ASSERT_NE(loop, 0u);
    EXPECT_NE(loop, GetCurrentThreadId());
    EXPECT_EQ(ds.WindowThread.load(), loop);

    EXPECT_EQ(Press(kPressScan), MSG_XFERREADY);
    EXPECT_EQ(g_told.thread.load(), loop);
    EXPECT_EQ(ds.GetState(), 6);

    TW_PENDINGXFERS pending{};
    ds.Pending = 0;
    ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending));
    EXPECT_EQ(ds.QueryThread.load(), loop);
    ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending));

    TW_USERINTERFACE ui{};
    ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    EXPECT_EQ(ds.DestroyThread.load(), loop);
    EXPECT_EQ(ds.WindowLoopThread(), 0u);
    EXPECT_FALSE(PostThreadMessageW(loop, WM_NULL, 0, 0)) << "the loop's thread ended";

    // Triplets run on the application's thread again.
    ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending));
    EXPECT_EQ(ds.QueryThread.load(), GetCurrentThreadId());
}

TEST_F(EntryTest, ADisableFromInsideTheNotificationEndsTheLoopAtTheNextCall)
{
    g_told.disableWhenAsked = true;
    ASSERT_EQ(TWRC_SUCCESS, Enable(true));
    const DWORD loop = ds.WindowLoopThread();
    EXPECT_EQ(Press(kPressCancel), MSG_CLOSEDSREQ);
    EXPECT_EQ(ds.GetState(), 4);
    EXPECT_EQ(ds.DestroyThread.load(), loop);
    // The loop cannot end from inside its own thread; the next call does it.
    TW_IDENTITY own = ds.GetIdentity();
    ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &own));
    EXPECT_EQ(ds.WindowLoopThread(), 0u);
    EXPECT_FALSE(PostThreadMessageW(loop, WM_NULL, 0, 0));
}

TEST_F(EntryTest, AFailedEnableLeavesNoLoopAndAnEnableWithoutWindowsMakesNone)
{
    ds.FailCreation = true;
    EXPECT_EQ(TWRC_FAILURE, Enable(true));
    EXPECT_EQ(ds.WindowLoopThread(), 0u);
    TW_STATUS status{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    EXPECT_EQ(status.ConditionCode, TWCC_LOWMEMORY);

    // Without a dialog to show, no loop is made: the caller's thread serves.
    ds.FailCreation = false;
    ds.Pending = 1;
    ASSERT_EQ(TWRC_SUCCESS, Enable(false));
    EXPECT_EQ(ds.WindowLoopThread(), 0u);
    EXPECT_EQ(ds.WindowThread.load(), GetCurrentThreadId());
}

} // namespace
} // namespace Trellis
