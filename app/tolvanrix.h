// The program's one module: its entry and its callbacks.
//
// How the module works
// --------------------
// The platform's start-up code hands the engine the table of external names
// (external_names.cpp): every function and variable a panel file may name,
// sorted by name, each with its kind. When main loads the panel file, the
// engine binds the callback names the file gives its panel and controls
// through that table, so the panel file decides which control calls what.
//
// After main has shown the panel, everything happens in callbacks, one at a
// time, on the one thread of the event loop: OnConnect opens or closes the
// link, OnSend writes the entry's text and a line feed, receiving takes what
// the device sent and shows it in hexadecimal, panel_end ends the loop on a
// close request. They pass nothing to each other; they share the link state
// of link_state.h (comport, baudrate, flag_portopen, the text buffers) and
// the panel handle, module-level variables without locks, since no two
// callbacks ever run at once.
//
// A failed write switches the port's notifications off: the link stays open
// but deaf until it is closed and opened again. That is the behaviour this
// program has always had, and it stays; the status line says why.
//
// When the event loop ends, main runs KDTmp_NoErrorProc, which takes an empty,
// zero-size panel through its whole life (made, shown, hidden, discarded), and
// only then discards the main panel. The port is not closed on the way out.
//
// The module is plain functions and module-level variables on purpose: the
// layers below it (platform/ui, platform/serial) hold everything Qt, and the
// module sees only their C-style headers.
#pragma once

#include "ui_library.h"

namespace Tolvanrix {

int main(int argc, char *argv[]);
void KDTmp_NoErrorProc();

int panel_end(int panel, int event, void *callbackData, int eventData1, int eventData2);
int OnConnect(int panel, int control, int event, void *callbackData, int eventData1,
              int eventData2);
int OnSend(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int OnPolling(int panel, int control, int event, void *callbackData, int eventData1,
              int eventData2);
int OnDebug(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void receiving(int portNo, int eventMask, void *callbackData);

// The table of external names the start-up code hands the engine.
extern const ExternalName external_names[];
extern const int external_name_count;
// What the engine needs to know of this module.
extern const ModuleDescription module_description;

} // namespace Tolvanrix
