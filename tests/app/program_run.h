// Runs the program's main inside the test process: the test body runs from
// the event loop once the main panel is up, and ends the run by asking the
// panel to close, as a person closing the window would.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "tolvanrix.h"

// The main panel's window, found by its resource id.
inline QWidget *main_panel_window() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->property("resourceId").toInt() == 1 && window->isVisible())
            return window;
    return nullptr;
}

template <typename T> T *main_panel_control(int controlId) {
    QWidget *window = main_panel_window();
    if (window == nullptr)
        return nullptr;
    for (T *widget : window->findChildren<T *>())
        if (widget->property("controlId").toInt() == controlId)
            return widget;
    return nullptr;
}

inline void request_close(QWidget *window) {
    QCloseEvent close;
    QApplication::sendEvent(window, &close);
}

// Returns main's result; `body` runs inside the loop and should end with
// request_close (a failed check in it closes the panel too).
inline int run_program(const std::function<void()> &body) {
    static char name[] = "tolvanrix";
    static char *argv[] = {name, nullptr};
    InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr);
    QTimer::singleShot(0, [body] {
        body();
        if (QWidget *window = main_panel_window())
            request_close(window);
    });
    return Tolvanrix::main(1, argv);
}
