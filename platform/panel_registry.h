// The live panels of the user-interface layer, by handle, and their controls
// by id. Private to the layer.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "ui_library.h"

struct Control {
    QPointer<QWidget> widget;
    ControlKind kind;
    CtrlCallbackPtr callback = nullptr;
};

struct Panel {
    QPointer<QWidget> window;
    PanelCallbackPtr callback = nullptr;
    std::map<int, Control> controls;
};

// Takes ownership of the panel's window; returns its new handle.
int register_panel(std::unique_ptr<Panel> panel);
Panel *find_panel(int handle);
// Null, with `error` set, when the handle or the id names nothing.
Control *find_control(int handle, int controlId, int *error);
// Forgets the panel and destroys its window, now or, inside a callback, as
// soon as that callback has returned.
bool discard_panel(int handle);

// The kind of a widget as a control, or 0 when the layer cannot drive it.
int control_kind_of(const QWidget *widget);
const char *control_kind_name(int kind);

// Connects the panel's window and controls to their callbacks.
void wire_panel_events(int handle, Panel &panel);
// True while a callback of the layer runs.
bool in_callback();

// The engine's module description, or null before the start-up code gave one.
const ModuleDescription *engine_module();
