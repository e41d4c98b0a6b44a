// Sending one line: the entry's text and a line feed.
#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "serial_library.h"
#include "text_library.h"
#include "tolvanrix.h"

namespace Tolvanrix {

int OnSend(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT)
        return 0;

    // One byte stays free for the line feed, whatever length the panel allows.
    GetCtrlVal(panel_handle, TRANSMIT_TEXT, transmit_text, sizeof transmit_text - 1);
    int length = StringLength(transmit_text);
    transmit_text[length] = '\n';
    transmit_text[length + 1] = '\0';
    lenght_of_text = StringLength(transmit_text);

    ComWrt(comport, transmit_text, lenght_of_text);
    mistake = ReturnRS232Err();
    if (mistake != 0) {
        show_status(GetRS232ErrorDetail());
        // The link stays open but deaf until it is closed and opened again.
        InstallComCallback(comport, 0, 0, 0, nullptr, nullptr);
    }
    return 0;
}

} // namespace Tolvanrix
