// State private to the module: shared by its callbacks, not in the table of
// external names.
#pragma once

namespace Tolvanrix {

extern int panel_handle; // the main panel, from its load to its discard

// Shows a message in the main panel's status line.
void show_status(const char *message);

} // namespace Tolvanrix
