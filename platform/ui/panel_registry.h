// The live panels of the user-interface layer, by handle, and their controls
// by id. Private to the layer.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "ui_library.h"

namespace tolvanrix::ui {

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
int registerPanel(std::unique_ptr<Panel> panel);
Panel *findPanel(int handle);
// Null, with `error` set, when the handle or the id names nothing.
Control *findControl(int handle, int controlId, int *error);
// Forgets the panel and destroys its window, now or, inside a callback, as
// soon as that callback has returned.
bool discardPanel(int handle);

// The kind of a widget as a control, or 0 when the layer cannot drive it.
int controlKindOf(const QWidget *widget);
const char *controlKindName(int kind);

// Connects the panel's window and controls to their callbacks.
void wirePanelEvents(int handle, Panel &panel);

// The engine's module description, or null before the start-up code gave one.
const ModuleDescription *engineModule();

} // namespace tolvanrix::ui
