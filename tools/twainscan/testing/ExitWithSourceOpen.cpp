// An application that scans one page and ends without closing the source
// or the manager, as one that is quit mid-session does: the process must
// still end cleanly. With "dialog" it instead enables the source with its
// dialog and ends while the dialog is up, without disabling the source.
// Arguments: the manager's folder, the output folder[, dialog].
#include "tools/twainscan/ScanJob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool dialog = argc == 4 && std::strcmp(argv[3], "dialog") == 0;
    if (argc != 3 && !dialog)
        return 2;
    // Never destroyed: nothing is closed before the process ends.
    auto* session = new twainscan::TwainSession;
    if (!session->OpenManager(argv[1]) || !session->OpenSource(""))
        return 1;
    if (dialog) {
        if (session->Enable(true) != TWRC_SUCCESS)
            return 1;
        std::puts("the source's dialog is open");
        std::fflush(stdout);
        std::exit(0);
    }
    twainscan::ScanSettings settings;
    settings.pages = 1;
    settings.duplex = false;
    settings.outFolder = argv[2];
    std::printf("pages %d\n", twainscan::RunScan(*session, settings, stdout, stderr));
    std::fflush(stdout);
    std::exit(0);
}
