#include "stop_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "ui_library.h"

namespace {

// A signal handler may do next to nothing: it writes one byte into a pipe
// whose other end the event loop watches.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const int saved = errno;
    const char byte = 0;
    // A full pipe already holds a request; nothing is lost by failing here.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

QWidget *panel_window(int resource_id) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const QVariant id = window->property("resourceId");
        if (id.isValid() && id.toInt() == resource_id)
            return window;
    }
    return nullptr;
}

void request_close(int resource_id) {
    if (QWidget *window = panel_window(resource_id))
        window->close(); // the panel callback decides, as for the close button
    else
        QuitUserInterface(0);
}

} // namespace

void close_panel_on_stop_signals(QObject *owner, int panelResourceId) {
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tolvanrix: cannot watch for stop signals: pipe");
        return;
    }
    auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [panelResourceId] {
        char bytes[16];
        while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        request_close(panelResourceId);
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}
