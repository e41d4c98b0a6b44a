#include "fuzz_program.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "tolvanrix.h"

void start_engine() {
    if (QApplication::instance() != nullptr)
        return;
    // A fuzzer runs where it is started, display or not: always offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvanrix";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    if (InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr) == 0)
        fault("the engine did not start");
}

void show_main_panel() {
    start_engine();
    if (main_panel_window() != nullptr)
        return;
    Tolvanrix::panel_handle = LoadPanel(0, Tolvanrix::PANEL_FILE, Tolvanrix::MAIN_PANEL);
    if (Tolvanrix::panel_handle < 0)
        fault(QString("cannot load the main panel from %1 beside the executable: %2")
                  .arg(QString::fromUtf8(Tolvanrix::PANEL_FILE),
                       QString::fromUtf8(GetUILErrorString(Tolvanrix::panel_handle))));
    Tolvanrix::flag_portopen = 0;
    DisplayPanel(Tolvanrix::panel_handle);
}

PtyPair &linked_device() {
    static PtyPair *device = [] {
        auto pair = new PtyPair;
        if (!pair->ok())
            fault("cannot open a pseudo-terminal");
        // Named before the panel loads: the device chooser takes COM1's
        // device from the environment then.
        qputenv("TOLVANRIX_COM1", pair->slavePath().toUtf8());
        show_main_panel();
        press_connect();
        if (Tolvanrix::flag_portopen != 1)
            fault("the link did not open on " + pair->slavePath() + ": " + status());
        return pair;
    }();
    return *device;
}

void fault(const QString &what) {
    std::fprintf(stderr, "FAULT: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::abort();
}

QString escaped(const QByteArray &bytes, qsizetype limit) {
    QString text;
    for (qsizetype i = 0; i < bytes.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += byte >= 0x20 && byte < 0x7f && byte != '\\'
                    ? QString(QChar(byte))
                    : QString("\\x%1").arg(byte, 2, 16, QChar('0'));
    }
    if (bytes.size() > limit)
        text += QString("... (%1 bytes)").arg(bytes.size());
    return text;
}

// Fontconfig keeps its caches for the life of the process, out of reach of
// the leak checker; libFuzzer checks for leaks after inputs that draw text.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
