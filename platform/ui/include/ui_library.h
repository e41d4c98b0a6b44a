// User-interface layer: panels, controls, the event loop and callback dispatch.
//
// How it works
// ------------
// The engine is the process's one Qt application object. The start-up code
// creates it and hands it the program's table of external names
// (external_names.h); panels are then loaded from a panel file, a Qt Designer
// form whose widgets carry three dynamic properties:
//
//   resourceId  on a panel: the number that LoadPanel asks for;
//   controlId   on a control: the number the program addresses it by;
//   callback    on a panel or control: the name of the function to call,
//               looked up in the table of external names when the panel loads.
//
// A panel handle is a small non-negative int naming one live panel; a control
// is named by its panel handle and its control id. Every call is made on the
// thread that runs the program's main; callbacks run inside RunUserInterface,
// one at a time, never nested in one another.
//
// Events reaching the callbacks:
//   EVENT_COMMIT (1)         a button press, Enter in a text entry, a committed
//                            value change of a numeric control;
//   EVENT_GOT_FOCUS (8)      the panel's window became the active window;
//   EVENT_LOST_FOCUS (9)     it stopped being the active window;
//   EVENT_CLOSE (11)         the user asked to close the panel (close button,
//                            window manager, Alt+F4). The window stays open;
//                            the panel callback decides what happens.
//
// Errors are negative codes (UIE_*); GetUILErrorString gives their text.
// LoadPanel also prints one line naming the file and the cause on standard
// error, since a panel that does not load ends the program before any window
// could show it.
//
// Summary
//   InitRunTimeEngine   confirm the engine; hand it the module's names
//   LoadPanel           build a panel from a panel file
//   NewPanel            make an empty top-level panel
//   DisplayPanel        show a panel
//   HidePanel           hide a panel
//   DiscardPanel        destroy a panel and its controls
//   RunUserInterface    run the event loop until QuitUserInterface
//   QuitUserInterface   end the event loop after the current callback
//   GetCtrlVal          read a control's value as an int or as text
//   SetCtrlVal          give a control a text value
//   SetCtrlAttribute    set a control's label text or label colour
//   GetUILErrorString   text of an error code
//   SetPlatformMessageControl  where the platform's own messages are shown
//   ShowPlatformMessage        show one there
#pragma once

#include <cstddef>

#include "external_names.h"

// Event codes.
enum {
    EVENT_COMMIT = 1,
    EVENT_GOT_FOCUS = 8,
    EVENT_LOST_FOCUS = 9,
    EVENT_CLOSE = 11,
};

// Control attributes.
enum {
    ATTR_LABEL_COLOR = 640, // int, 0xRRGGBB
    ATTR_LABEL_TEXT = 641,  // NUL-terminated text
};

// Kinds of control, by the value they exchange.
enum ControlKind {
    CTRL_COMMAND_BUTTON = 1, // a push button: label text and colour
    CTRL_NUMERIC = 2,        // an int value: spin box, or a combo box of numbers
    CTRL_STRING = 3,         // a one-line text entry
    CTRL_TEXT_DISPLAY = 4,   // a read-only display; each value adds one line
    CTRL_TEXT_MESSAGE = 5,   // a read-only one-line message
};

// Error codes; every operation returns 0 (or a handle) on success.
enum {
    UIE_NOT_INITIALISED = -1,    // the engine is not running
    UIE_FILE_NOT_FOUND = -2,     // the panel file is in none of the places searched
    UIE_FILE_UNREADABLE = -3,    // the panel file cannot be read
    UIE_NOT_A_PANEL_FILE = -4,   // the file is not a form this layer can build
    UIE_NO_SUCH_PANEL = -5,      // no panel with the requested resource id
    UIE_UNKNOWN_CALLBACK = -6,   // a callback name the table lacks or cannot call
    UIE_BAD_CONTROL = -7,        // a control the program needs is missing or wrong
    UIE_INVALID_PANEL = -8,      // the handle names no panel
    UIE_INVALID_CONTROL = -9,    // the panel has no control with that id
    UIE_WRONG_VALUE_TYPE = -10,  // the control does not hold a value of that type
    UIE_INVALID_ATTRIBUTE = -11, // the attribute does not apply to the control
    UIE_DUPLICATE_CONTROL = -12, // two controls share one id
};

using PanelCallbackPtr = int (*)(int panel, int event, void *callbackData, int eventData1,
                                 int eventData2);
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData,
                                int eventData1, int eventData2);

// A control that a module needs on one of its panels: LoadPanel refuses a
// panel that lacks it, or has it in another kind, naming the role in its
// message ("no control 8 (received-data display)").
struct ControlRequirement {
    int resourceId;
    int controlId;
    ControlKind kind;
    const char *role;
};

// What the start-up code hands the engine about the program.
struct ModuleDescription {
    const ExternalName *names; // sorted by name, byte order
    int nameCount;
    const ControlRequirement *controls;
    int controlCount;
};

// The start-up code passes the module and a null vector: the engine takes the
// module's names. The program passes no module and its argument vector: the
// engine only confirms it is ready. Returns nonzero when the engine runs and
// holds a module, 0 when it does not.
int InitRunTimeEngine(const ModuleDescription *module, char **argv, void *reserved);

// Loads the panel with `resourceId` from `fileName`. A bare file name is
// looked for beside the executable, then in the installed data directory
// (never the working directory); a name with a '/' is used as it stands.
// Returns the panel handle, or a negative code after printing the cause.
int LoadPanel(int parent, const char *fileName, int resourceId);

int NewPanel(int parent, const char *title, int top, int left, int height, int width);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);

int RunUserInterface();
int QuitUserInterface(int returnCode);

int GetCtrlVal(int panel, int control, int *value);
// Copies the control's text, as UTF-8, into `buffer` of `size` bytes: at most
// size - 1 bytes and a terminator, cut at a character boundary.
int GetCtrlVal(int panel, int control, char *buffer, std::size_t size);
template <std::size_t N> int GetCtrlVal(int panel, int control, char (&buffer)[N]) {
    return GetCtrlVal(panel, control, buffer, N);
}

int SetCtrlVal(int panel, int control, const char *text);
int SetCtrlAttribute(int panel, int control, int attribute, const char *text);
int SetCtrlAttribute(int panel, int control, int attribute, int value);

const char *GetUILErrorString(int errorCode);

// Messages of the platform layers, not of the program: the start-up code
// names the control that shows them, by the resource id of its panel and its
// control id (the main panel's status line), and hands ShowPlatformMessage to
// a layer that has news. The message (UTF-8) goes to that control on the
// first live panel loaded with that resource id; returns 0, or
// UIE_INVALID_CONTROL when no such control is live.
void SetPlatformMessageControl(int resourceId, int controlId);
int ShowPlatformMessage(const char *message);
