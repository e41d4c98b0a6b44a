// From Qt's signals and events to the program's callbacks.
#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QEvent>
#include <QLineEdit>
#include <QSpinBox>

#include "callback_guard.h"
#include "panel_features.h"
#include "panel_registry.h"

namespace tolvanrix::ui {

namespace {

// A missing control or one with no callback is ignored, as is findControl's error; a commit that
// commitAllowed refuses never reaches the callback.
void dispatchControl(int handle, int controlId, int event) {
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr || control->callback == nullptr)
        return;
    if (event == EVENT_COMMIT && !commitAllowed(control->widget))
        return;
    // The callback may discard the panel and so destroy the widget; the guarded pointer then reads
    // null and commitDone is skipped, and control is not read again.
    QPointer<QWidget> widget = control->widget;
    {
        platform::CallbackScope scope;
        control->callback(handle, controlId, event, nullptr, 0, 0);
    }
    if (event == EVENT_COMMIT && widget != nullptr)
        commitDone(widget);
}

void dispatchPanel(int handle, int event) {
    Panel *panel = findPanel(handle);
    if (panel == nullptr || panel->callback == nullptr)
        return;
    platform::CallbackScope scope;
    panel->callback(handle, event, nullptr, 0, 0);
}

// Turns the window's activation and close requests into panel events. A close
// request never closes the window by itself: the callback decides.
class PanelEventFilter : public QObject {
  public:
    PanelEventFilter(int handle, QObject *parent) : QObject(parent), handle_(handle) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only events of its own window are handled.
        if (watched != parent())
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // Ignoring and consuming the close leaves the window open; activation events still go
            // on to Qt, since those cases return false.
            event->ignore();
            dispatchPanel(handle_, EVENT_CLOSE);
            return true;
        case QEvent::WindowActivate:
            dispatchPanel(handle_, EVENT_GOT_FOCUS);
            break;
        case QEvent::WindowDeactivate:
            dispatchPanel(handle_, EVENT_LOST_FOCUS);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    int handle_;
};

void wireControl(int handle, int controlId, QWidget *widget) {
    // Buttons are matched first, so a button commits on click; spin boxes commit on each value
    // change and combo boxes on each text change, typing included when editable; other widgets get
    // no commit.
    auto commit = [handle, controlId] { dispatchControl(handle, controlId, EVENT_COMMIT); };
    if (auto button = qobject_cast<QAbstractButton *>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked, widget, commit);
        clickMnemonicAtOnce(button);
    }
    else if (auto edit = qobject_cast<QLineEdit *>(widget))
        QObject::connect(edit, &QLineEdit::returnPressed, widget, commit);
    else if (auto spin = qobject_cast<QSpinBox *>(widget))
        QObject::connect(spin, &QSpinBox::valueChanged, widget, commit);
    else if (auto combo = qobject_cast<QComboBox *>(widget))
        QObject::connect(combo, &QComboBox::currentTextChanged, widget, commit);
}

} // namespace

void wirePanelEvents(int handle, Panel &panel) {
    // The filter is owned by the window and each connection ends with its widget, so both go when
    // the panel's widgets are destroyed.
    panel.window->installEventFilter(new PanelEventFilter(handle, panel.window));
    for (auto &[controlId, control] : panel.controls)
        wireControl(handle, controlId, control.widget);
}

} // namespace tolvanrix::ui
