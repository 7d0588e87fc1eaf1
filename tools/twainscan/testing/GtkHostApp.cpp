// A GTK application that scans through a TWAIN source, as a desktop scanning
// application does: it runs the toolkit's main loop, opens the source from
// that loop, registers its callback and enables the source with its dialog.
// The source's dialog runs inside this loop, on this thread; each
// notification is noted where it arrives and acted on from the loop (never
// inside the source's call). MSG_XFERREADY transfers every pending page by
// native transfer; MSG_CLOSEDSREQ disables and closes the source and ends.
//
// Arguments: the manager's folder. Output: a line per event, for the test
// that drives it; the exit status says whether every step worked.
#include "platform/twaindsm/SourceManager.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TW_IDENTITY g_app{};
TW_IDENTITY g_source{};
TW_ENTRYPOINT g_entry{};
GThread* g_mainThread = nullptr;
int g_status = 1;
int g_pages = 0;

TW_UINT16 Manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return DSM_Entry(&g_app, nullptr, DG_CONTROL, dat, msg, data);
}

TW_UINT16 Source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return DSM_Entry(&g_app, &g_source, dg, dat, msg, data);
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Whether the source's dialog is one of this application's toolkit windows.
bool DialogIsOurs()
{
    bool found = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
        found =
            found || (title && std::strstr(title, "Scan settings") && gtk_widget_get_mapped(GTK_WIDGET(item->data)));
    }
    g_list_free(windows);
    return found;
}

void TransferPending()
{
    TW_PENDINGXFERS pending{1, {0}};
    while (pending.Count != 0) {
        TW_HANDLE image = nullptr;
        if (Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image) != TWRC_XFERDONE) {
            Say("a transfer failed");
            Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            return;
        }
        g_entry.DSM_MemFree(image);
        Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        Say("page " + std::to_string(++g_pages));
    }
}

void CloseAll()
{
    TW_USERINTERFACE ui{};
    const bool disabled = Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) == TWRC_SUCCESS;
    const bool closed = Manager(DAT_IDENTITY, MSG_CLOSEDS, &g_source) == TWRC_SUCCESS;
    Manager(DAT_PARENT, MSG_CLOSEDSM, nullptr);
    Say(disabled && closed ? "closed" : "could not close the source");
    g_status = disabled && closed ? 0 : 1;
    gtk_main_quit();
}

gboolean Act(gpointer msgPointer)
{
    const auto msg = static_cast<TW_UINT16>(GPOINTER_TO_UINT(msgPointer));
    if (msg == MSG_XFERREADY) {
        Say(DialogIsOurs() ? "the dialog is a window of this application" : "the dialog is not ours");
        TransferPending();
    } else if (msg == MSG_CLOSEDSREQ || msg == MSG_CLOSEDSOK) {
        CloseAll();
    }
    return G_SOURCE_REMOVE;
}

TW_UINT16 OnNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    if (dg != DG_CONTROL || dat != DAT_NULL)
        return TWRC_FAILURE;
    Say(g_thread_self() == g_mainThread ? "notified on the main loop's thread" : "notified on another thread");
    g_idle_add(&Act, GUINT_TO_POINTER(msg));
    return TWRC_SUCCESS;
}

gboolean OpenTheSource(gpointer folder)
{
    g_app.ProtocolMajor = 2;
    g_app.ProtocolMinor = 4;
    g_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(g_app.ProductName, "GTK host");
    twaindsm::SetSourceFolder(static_cast<const char*>(folder));
    TW_CALLBACK2 callback{};
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&OnNotification);
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    if (Manager(DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS ||
        Manager(DAT_ENTRYPOINT, MSG_GET, &g_entry) != TWRC_SUCCESS ||
        Manager(DAT_IDENTITY, MSG_OPENDS, &g_source) != TWRC_SUCCESS ||
        Source(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback) != TWRC_SUCCESS ||
        Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        Say("the source does not open");
        gtk_main_quit();
    } else {
        Say("the source's dialog is open");
    }
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !gtk_init_check(&argc, &argv))
        return 2;
    g_mainThread = g_thread_self();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK scanning host");
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Scanning through TWAIN"));
    gtk_widget_show_all(window);
    g_idle_add(&OpenTheSource, argv[1]);
    gtk_main();
    return g_status;
}
