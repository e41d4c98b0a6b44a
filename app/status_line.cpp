/*
 * Puts a message in the main panel's status line; needs panel_handle already loaded.
 */
#include "module_private.h"
#include "panel_contract.h"

namespace Tolvanrix {

void show_status(const char *message) {
    SetCtrlVal(panel_handle, STATUS_LINE, message);
}

} // namespace Tolvanrix
