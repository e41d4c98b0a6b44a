// What the program expects of its panel file: the file, the main panel's
// resource id, the ids of the controls it addresses, and the events it tests.
#pragma once

#include "ui_library.h"

namespace Tolvanrix {

inline constexpr const char *PANEL_FILE = "Tolvanrix.uir";
inline constexpr int MAIN_PANEL = 1;

// Controls of the main panel.
enum {
    CONNECT_BUTTON = 4,
    PORT_NUMBER = 5,
    BAUD_RATE = 6,
    SEND_BUTTON = 7,
    RECEIVED_DATA = 8,
    TRANSMIT_TEXT = 9,
    STATUS_LINE = 10,
};

// The controls the main panel must have, and of which kind; the engine
// refuses a panel file without them.
inline constexpr ControlRequirement MAIN_PANEL_CONTROLS[] = {
    {MAIN_PANEL, CONNECT_BUTTON, CTRL_COMMAND_BUTTON, "connect button"},
    {MAIN_PANEL, PORT_NUMBER, CTRL_NUMERIC, "port number"},
    {MAIN_PANEL, BAUD_RATE, CTRL_NUMERIC, "baud rate"},
    {MAIN_PANEL, RECEIVED_DATA, CTRL_TEXT_DISPLAY, "received-data display"},
    {MAIN_PANEL, TRANSMIT_TEXT, CTRL_STRING, "transmit-text entry"},
    {MAIN_PANEL, STATUS_LINE, CTRL_TEXT_MESSAGE, "status line"},
};

// Label colours of the connect button.
inline constexpr int LABEL_OPEN_COLOR = 0x008080;   // dark cyan: the next press closes
inline constexpr int LABEL_CLOSED_COLOR = 0x000000; // black: the next press opens

} // namespace Tolvanrix
