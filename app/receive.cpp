// Taking what the device sent: the waiting bytes go to received_text, and
// their hex text to the display.
#include "hex_text.h"
#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "serial_library.h"
#include "tolvanrix.h"

namespace Tolvanrix {

namespace {

int received_count;

// A notification takes no more bytes than its hex text can show in the
// display buffer; the rest stays queued and the serial layer notifies again.
constexpr int MAX_BYTES_PER_RECEIVE = (TEXT_BUFFER_SIZE - 1) / HEX_CHARS_PER_BYTE;

} // namespace

void receiving(int portNo, int eventMask, void *callbackData) {
    (void)portNo, (void)callbackData;

    received_count = GetInQLen(comport);
    if (received_count < 0)
        received_count = 0;
    if (received_count > MAX_BYTES_PER_RECEIVE)
        received_count = MAX_BYTES_PER_RECEIVE;

    int taken = received_count > 0 ? ComRd(comport, received_text, received_count) : 0;
    received_count = taken < 0 ? 0 : taken;
    received_text[received_count] = '\0';

    // Rendered from the count, not the terminator: NUL bytes are data too.
    char display[TEXT_BUFFER_SIZE];
    format_hex_text(received_text, received_count, display, sizeof display);
    SetCtrlVal(panel_handle, RECEIVED_DATA, display);

    if (eventMask & COM_EVENT_DEVICE_LOST)
        show_status(GetRS232ErrorDetail());
}

} // namespace Tolvanrix
