// One button opens and closes the link; flag_portopen says which way a press goes.
#include <climits>
#include <cstdio>

#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "serial_library.h"
#include "tolvanrix.h"

namespace Tolvanrix {

namespace {

// Every port number opens the same device; the number only names the link.
constexpr const char *DEVICE_NAME = "COM1";
constexpr int QUEUE_SIZE = 512;

void show_button(int panel, const char *label, int color) {
    SetCtrlAttribute(panel, CONNECT_BUTTON, ATTR_LABEL_TEXT, label);
    SetCtrlAttribute(panel, CONNECT_BUTTON, ATTR_LABEL_COLOR, color);
}

void open_link(int panel) {
    GetCtrlVal(panel_handle, BAUD_RATE, &baudrate);
    GetCtrlVal(panel_handle, PORT_NUMBER, &comport);

    // No parity, 8 data bits, 1 stop bit.
    if (OpenComConfig(comport, DEVICE_NAME, baudrate, 0, 8, 1, QUEUE_SIZE, QUEUE_SIZE) < 0) {
        // A port that did not open is not shown as connected.
        show_button(panel, "Connect", LABEL_CLOSED_COLOR);
        show_status(GetRS232ErrorDetail());
        return;
    }
    show_button(panel, "DisConnect", LABEL_OPEN_COLOR);
    flag_portopen = 1;
    InstallComCallback(comport, 255, 0, 0, receiving, nullptr);

    char message[PATH_MAX + 96];
    std::snprintf(message, sizeof message, "Connected to %s as port %d at %d baud, 8N1",
                  GetComDeviceLabel(comport), comport, baudrate);
    show_status(message);
}

void close_link(int panel) {
    show_button(panel, "Connect", LABEL_CLOSED_COLOR);
    // The port number stored at the connect, whatever the panel shows now.
    bool was_open = CloseCom(comport) == 0;
    flag_portopen = 0;
    // After a lost device the status line keeps saying why the link went.
    if (was_open)
        show_status("Disconnected");
}

} // namespace

int OnConnect(int panel, int control, int event, void *callbackData, int eventData1,
              int eventData2) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT)
        return 0;
    if (flag_portopen == 0)
        open_link(panel);
    else
        close_link(panel);
    return 0;
}

} // namespace Tolvanrix
