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
#include <vector>

#include "panel_contract.h"
#include "pty_pair.h"
#include "received_view.h"
#include "tolvanrix.h"

using tolvanrix::ui::ReceivedView;

// The pty stands in for the device behind COM1, which the program opens
// whatever the port number.
inline void put_behind_com1(const PtyPair &device) {
    qputenv("TOLVANRIX_COM1", device.slavePath().toUtf8());
}

// The main panel's window, found by its resource id.
inline QWidget *main_panel_window() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->property("resourceId").toInt() == Tolvanrix::MAIN_PANEL && window->isVisible())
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
    return main_panel_control<QPushButton>(Tolvanrix::CONNECT_BUTTON);
}
inline QSpinBox *port_box() {
    return main_panel_control<QSpinBox>(Tolvanrix::PORT_NUMBER);
}
inline QComboBox *baud_box() {
    return main_panel_control<QComboBox>(Tolvanrix::BAUD_RATE);
}
inline ReceivedView *display() {
    return main_panel_control<ReceivedView>(Tolvanrix::RECEIVED_DATA);
}
inline QLineEdit *entry() {
    return main_panel_control<QLineEdit>(Tolvanrix::TRANSMIT_TEXT);
}
inline QLineEdit *status_line() {
    return main_panel_control<QLineEdit>(Tolvanrix::STATUS_LINE);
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

// Runs main with `turns` run one by one from its event loop, each once the one
// before has returned to the loop, then asks the panel to close. A turn that
// ends the loop leaves the turns after it unrun: `turnsRun` counts those that
// ran. A failed check ends the turns and closes the panel.
inline int run_program_in_turns(const std::vector<std::function<void()>> &turns,
                                int *turnsRun = nullptr) {
    static char name[] = "tolvanrix";
    static char *argv[] = {name, nullptr};
    InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr);
    // Turns still due when main returns go with it, not into the next run.
    QObject run;
    int ran = 0;
    std::function<void(std::size_t)> schedule = [&](std::size_t turn) {
        QTimer::singleShot(0, &run, [&, turn] {
            if (turn < turns.size() && !QTest::currentTestFailed()) {
                turns[turn]();
                ++ran;
                schedule(turn + 1);
            } else if (QWidget *window = main_panel_window()) {
                request_close(window);
            }
        });
    };
    schedule(0);
    const int result = Tolvanrix::main(1, argv);
    if (turnsRun != nullptr)
        *turnsRun = ran;
    return result;
}

// Returns main's result; `body` runs inside the loop, and the panel is asked
// to close once it has returned (a failed check in it ends it early).
inline int run_program(const std::function<void()> &body) {
    return run_program_in_turns({body});
}
