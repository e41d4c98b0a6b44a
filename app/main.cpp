// The run of the program: load the main panel, run the event loop until the
// panel is closed, then tidy up.
#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "tolvanrix.h"

namespace Tolvanrix {

int panel_handle;

int main(int argc, char *argv[]) {
    (void)argc;
    if (InitRunTimeEngine(nullptr, argv, nullptr) == 0)
        return -1;

    // The handle is kept before its sign is tested.
    panel_handle = LoadPanel(0, PANEL_FILE, MAIN_PANEL);
    if (panel_handle < 0)
        return -1;

    flag_portopen = 0;
    DisplayPanel(panel_handle);
    RunUserInterface();

    KDTmp_NoErrorProc();
    DiscardPanel(panel_handle);
    return 0;
}

// One pass of an empty, zero-size panel through its whole life, after the
// event loop has ended and before the main panel goes.
void KDTmp_NoErrorProc() {
    int blank = NewPanel(0, "", 0, 0, 0, 0);
    DisplayPanel(blank);
    HidePanel(blank);
    DiscardPanel(blank);
}

// A close request on the main panel ends the event loop; the port, if open,
// is left as it is.
int panel_end(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_CLOSE)
        QuitUserInterface(0);
    return 0;
}

} // namespace Tolvanrix
