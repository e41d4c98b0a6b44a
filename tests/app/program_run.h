// Runs the program's main inside the test process: the test body runs from
// the event loop once the main panel is up, and ends the run by asking the
// panel to close, as a person closing the window would.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "received_view.h"
#include "tolvanrix.h"

using tolvanrix::ui::ReceivedView;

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

// The main panel's controls, as tests drive them.
inline QPushButton *connect_button() {
    return main_panel_control<QPushButton>(4);
}
inline QSpinBox *port_box() {
    return main_panel_control<QSpinBox>(5);
}
inline QComboBox *baud_box() {
    return main_panel_control<QComboBox>(6);
}
inline ReceivedView *display() {
    return main_panel_control<ReceivedView>(8);
}
inline QLineEdit *entry() {
    return main_panel_control<QLineEdit>(9);
}
inline QLineEdit *status_line() {
    return main_panel_control<QLineEdit>(10);
}
inline QString status() {
    return status_line()->text();
}
// The button's label as the operator reads it, without its mnemonic marker.
inline QString connect_label() {
    return connect_button()->text().remove('&');
}

inline void press_connect() {
    QTest::mouseClick(connect_button(), Qt::LeftButton);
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
