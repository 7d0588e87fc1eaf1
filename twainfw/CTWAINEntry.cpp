// The library's entry and the loop of the source's windows. On Windows the
// source's windows live on the application's thread and run on its message
// loop. A Linux application has no loop that would give the source its
// window messages, so while the source may show windows on a display they
// live on a loop of the source's own (plat::ui::WindowLoop: a thread of its
// own, or the process's GLib main loop where one runs) and every triplet
// runs there too. The source still sees one thread at a time, as the
// dialogs and the transfers expect: the application's call waits while its
// triplet runs on the loop's thread, and the loop starts and ends only
// between triplets.
#include "twainfw/CTWAINDataSource.h"

#include "platform/ui/Display.h"
#include "platform/ui/WindowLoop.h"

namespace Trellis {

namespace {

// How long the exit waits for the loop's thread to let its windows go.
constexpr DWORD kExitWaitMs = 5000;

bool EnablesTheSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg)
{
    return dg == DG_CONTROL && dat == DAT_USERINTERFACE && (msg == MSG_ENABLEDS || msg == MSG_ENABLEDSUIONLY);
}

// A parent window of the application's own on the calling thread: an
// application written the Windows way on this platform, whose message loop
// serves every window of its thread, the source's too, as on Windows. A
// Linux application passes none (or a handle of its toolkit, which is no
// window here).
bool ApplicationRunsTheLoop(TW_HANDLE parent)
{
    const auto hwnd = static_cast<HWND>(parent);
    return hwnd && IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

} // namespace

int CTWAINDataSource::Entry(const TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    PrepareWindowLoop(dg, dat, msg, data);
    int rc = TWRC_FAILURE;
    if (!m_WindowLoop || m_WindowLoop->OnLoopThread()) {
        rc = Dispatch(origin, dg, dat, msg, data);
    } else if (!m_WindowLoop->Run([&] { rc = Dispatch(origin, dg, dat, msg, data); })) {
        m_ConditionCode = TWCC_BUMMER; // the loop's thread is gone
        rc = TWRC_FAILURE;
    }
    EndUnusedWindowLoop();
    return rc;
}

void CTWAINDataSource::PrepareWindowLoop(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    EndUnusedWindowLoop();
    if (m_WindowLoop || !EnablesTheSource(dg, dat, msg) || !data || m_State != 4)
        return;
    const auto* ui = static_cast<const TW_USERINTERFACE*>(data);
    if (!ApplicationRunsTheLoop(ui->hParent) && WantsWindowLoop(ui->ShowUI != 0, msg == MSG_ENABLEDSUIONLY))
        m_WindowLoop = plat::ui::WindowLoop::Start(plat::ui::DisplayNamed() && !plat::ui::HeadlessWindowsAllowed());
}

void CTWAINDataSource::EndUnusedWindowLoop()
{
    if (!m_WindowLoop || m_State >= 5 || !m_WindowLoop->CanEndHere())
        return;
    m_WindowLoop->End();
    m_WindowLoop.reset();
}

bool CTWAINDataSource::WantsWindowLoop(bool showUI, bool uiOnly)
{
    if (!plat::ui::DisplayNamed() || plat::ui::HeadlessWindowsAllowed())
        return false;
    if (showUI || uiOnly)
        return true;
    try {
        return GetIndicatorsCurrent();
    } catch (...) {
        return false;
    }
}

DWORD CTWAINDataSource::WindowLoopThread() const { return m_WindowLoop ? m_WindowLoop->ThreadId() : 0; }

void CTWAINDataSource::EndWindowLoopAtExit()
{
    plat::ui::WindowLoop::EndAtExit(
        std::move(m_WindowLoop),
        [this] {
            DisableUserInterface();
            Terminate();
        },
        kExitWaitMs);
}

} // namespace Trellis
