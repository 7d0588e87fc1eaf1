// The application's GLib main loop as the host of a loop of windows: a
// source in the loop's default context runs the thread's messages whenever
// input arrives for the thread's queue (its wake descriptor) and every
// kInputPumpSliceMs for timers and the display's mirror. The toolkit's own
// events are the host loop's to run: a drain at the top runs only the
// mirror, while a loop nested inside a message (a modal dialog) runs them
// too, since the host loop does not run meanwhile.
#include "platform/kernel/InputPump.h"
#include "platform/kernel/Messages.h"
#include "platform/ui/WindowBackEnd.h"
#include "platform/ui/gtk/GtkBackEnd.h"

#include <gtk/gtk.h>

namespace plat::ui::gtk {

namespace {

constexpr gint64 kSliceUs = static_cast<gint64>(kInputPumpSliceMs) * 1000;

struct MessageSource {
    GSource base; // first: GLib allocates the whole record
    gpointer wakeTag;
    int wakeFd;
    gint64 lastRun;
};

MessageSource* Of(GSource* base) { return reinterpret_cast<MessageSource*>(base); }

gboolean Prepare(GSource* base, gint* timeout)
{
    const gint64 left = Of(base)->lastRun + kSliceUs - g_source_get_time(base);
    *timeout = left > 0 ? static_cast<gint>((left + 999) / 1000) : 0;
    return left <= 0;
}

gboolean Check(GSource* base)
{
    MessageSource* source = Of(base);
    return (g_source_query_unix_fd(base, source->wakeTag) & G_IO_IN) != 0 ||
           g_source_get_time(base) - source->lastRun >= kSliceUs;
}

// Takes the thread's next message with the pump running the mirror alone.
bool TakeAtTheTop(MSG* message)
{
    GtkBackEnd* backEnd = GtkBackEnd::Current();
    if (backEnd)
        backEnd->SetHostedDrain(true);
    const bool taken = PeekMessageW(message, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (backEnd)
        backEnd->SetHostedDrain(false);
    return taken;
}

gboolean Dispatch(GSource* base, GSourceFunc, gpointer)
{
    MessageSource* source = Of(base);
    DrainMessageQueueWakeFd(source->wakeFd);
    source->lastRun = g_source_get_time(base);
    MSG message;
    while (TakeAtTheTop(&message)) {
        // A quit ends loops of the thread's own; the host's loop is not one.
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_messageSourceFuncs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

class GtkMainLoopHost : public MainLoopHost {
public:
    Runner WhoRunsMainLoop() override
    {
        GMainContext* context = g_main_context_default();
        if (g_main_context_is_owner(context))
            return Runner::CallingThread;
        if (!g_main_context_acquire(context))
            return Runner::OtherThread;
        g_main_context_release(context);
        // An application that opened the toolkit itself runs its loop on the
        // thread it calls from; one whose toolkit is ours runs none.
        const bool openedByTheApplication = gdk_display_get_default() && !GtkBackEnd::OpenedTheToolkit();
        return openedByTheApplication ? Runner::CallingThread : Runner::Nobody;
    }

    void Invoke(void (*fn)(void*), void* data) override
    {
        struct Call {
            void (*fn)(void*);
            void* data;
        };
        g_main_context_invoke(
            nullptr,
            [](gpointer call) {
                auto* c = static_cast<Call*>(call);
                c->fn(c->data);
                delete c;
                return G_SOURCE_REMOVE;
            },
            new Call{fn, data});
    }

    void* AttachMessageSource() override
    {
        GSource* base = g_source_new(&g_messageSourceFuncs, sizeof(MessageSource));
        MessageSource* source = Of(base);
        source->wakeFd = MessageQueueWakeFd();
        source->wakeTag = g_source_add_unix_fd(base, source->wakeFd, G_IO_IN);
        source->lastRun = 0; // runs at once: the windows show without waiting
        g_source_set_name(base, "window loop messages");
        g_source_attach(base, nullptr);
        return base;
    }

    void DetachMessageSource(void* token) override
    {
        auto* base = static_cast<GSource*>(token);
        g_source_destroy(base);
        g_source_unref(base);
    }
};

} // namespace

} // namespace plat::ui::gtk

extern "C" plat::ui::MainLoopHost* QbkMainLoopHost()
{
    static plat::ui::gtk::GtkMainLoopHost host;
    return &host;
}
