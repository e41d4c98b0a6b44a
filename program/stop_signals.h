// SIGTERM, SIGHUP and SIGINT end the program the way closing its window
// does: the main panel gets a close request, its callback ends the event
// loop, and the program tidies up and exits with status 0.
#pragma once

class QObject;

// Installs the handlers; the close request is delivered on the event loop of
// `owner`'s thread. `panelResourceId` names the panel to close.
void close_panel_on_stop_signals(QObject *owner, int panelResourceId);
