// The process entry: start the engine, hand it the module, run the module's
// main, shut the engine down and end with what main returned.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "panel_contract.h"
#include "serial_library.h"
#include "stop_signals.h"
#include "tolvanrix.h"
#include "tolvanrix_version.h"
#include "ui_library.h"

namespace {

// Qt's messages while the engine starts; the first one usually names the cause
// of a failed start.
QStringList start_messages;

// The serial layer's own news (a lost device that came back) go to the
// status line, where the program shows its messages.
void show_serial_news(const char *message) {
    ShowPlatformMessage(message);
}

// Qt ends the process when it cannot reach a display; say why and how to fix
// it in one line, and end as an engine that did not start does.
void refuse_fatal_start(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type != QtFatalMsg) {
        start_messages << message;
        return;
    }
    QString cause = start_messages.isEmpty() ? message : start_messages.first();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        cause = QStringLiteral("no display (DISPLAY is not set)");
    std::fprintf(stderr,
                 "tolvanrix: cannot start the user interface: %s; run it in a desktop session, "
                 "or set QT_QPA_PLATFORM=offscreen to run without a window\n",
                 qPrintable(cause.section('\n', 0, 0).trimmed()));
    std::fflush(stderr);
    _exit(255);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication::setApplicationName(QStringLiteral("Tolvanrix"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANRIX_VERSION));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TOLVANRIX_APP_ID));

    QtMessageHandler previous = qInstallMessageHandler(refuse_fatal_start);
    auto engine = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tolvanrix.svg")));
    qInstallMessageHandler(previous);
    for (const QString &message : start_messages)
        std::fprintf(stderr, "%s\n", qPrintable(message));

    if (InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr) == 0)
        return -1;
    SetPlatformMessageControl(Tolvanrix::MAIN_PANEL, Tolvanrix::STATUS_LINE);
    SetComAnnouncementHandler(show_serial_news);
    close_panel_on_stop_signals(engine.get(), Tolvanrix::MAIN_PANEL);
    int status = Tolvanrix::main(argc, argv);
    engine.reset();
    return status;
}
