// From Qt's signals and events to the program's callbacks.
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSpinBox>

#include "panel_registry.h"

namespace {

// Nesting depth of running callbacks: a callback that causes another event dispatched
// synchronously raises it again, so in_callback stays true until the outermost returns.
int callback_depth = 0;

// Undoes the count on every exit from the dispatching scope, including an exception.
struct CallbackScope {
    CallbackScope() { ++callback_depth; }
    ~CallbackScope() { --callback_depth; }
};

void dispatch_control(int handle, int controlId, int event) {
    int error = 0;
    // The error code is not used: an unknown handle or id, like a control with no callback, drops
    // the event silently.
    Control *control = find_control(handle, controlId, &error);
    if (control == nullptr || control->callback == nullptr)
        return;
    CallbackScope scope;
    control->callback(handle, controlId, event, nullptr, 0, 0);
}

void dispatch_panel(int handle, int event) {
    Panel *panel = find_panel(handle);
    if (panel == nullptr || panel->callback == nullptr)
        return;
    CallbackScope scope;
    panel->callback(handle, event, nullptr, 0, 0);
}

// Turns the window's activation and close requests into panel events. A close
// request never closes the window by itself: the callback decides.
class PanelEventFilter : public QObject {
  public:
    PanelEventFilter(int handle, QObject *parent) : QObject(parent), handle_(handle) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The filter is installed on its parent window, so this check keeps it to that window's
        // events.
        if (watched != parent())
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // Ignoring the event keeps the window open, and returning true stops Qt from handling
            // the close any further.
            event->ignore();
            dispatch_panel(handle_, EVENT_CLOSE);
            return true;
        case QEvent::WindowActivate:
            dispatch_panel(handle_, EVENT_GOT_FOCUS);
            break;
        case QEvent::WindowDeactivate:
            dispatch_panel(handle_, EVENT_LOST_FOCUS);
            break;
        default:
            break;
        }
        // Activation events still reach the window after the callback has run.
        return false;
    }

  private:
    int handle_;
};

void wire_control(int handle, int controlId, QWidget *widget) {
    // Each widget kind has exactly one commit signal. A widget of another kind, or a null one,
    // gets no connection; using the widget as context drops the connection with it.
    auto commit = [handle, controlId] { dispatch_control(handle, controlId, EVENT_COMMIT); };
    if (auto button = qobject_cast<QAbstractButton *>(widget))
        QObject::connect(button, &QAbstractButton::clicked, widget, commit);
    else if (auto edit = qobject_cast<QLineEdit *>(widget))
        QObject::connect(edit, &QLineEdit::returnPressed, widget, commit);
    else if (auto spin = qobject_cast<QSpinBox *>(widget))
        QObject::connect(spin, &QSpinBox::valueChanged, widget, commit);
    else if (auto combo = qobject_cast<QComboBox *>(widget))
        QObject::connect(combo, &QComboBox::currentTextChanged, widget, commit);
}

} // namespace

bool in_callback() {
    return callback_depth > 0;
}

void wire_panel_events(int handle, Panel &panel) {
    // Parented to the window, the filter is destroyed along with it.
    panel.window->installEventFilter(new PanelEventFilter(handle, panel.window));
    for (auto &[controlId, control] : panel.controls)
        wire_control(handle, controlId, control.widget);
}
