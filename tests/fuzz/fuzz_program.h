// What the fuzz targets that drive the program share: the engine, offscreen,
// holding the module's names; the main panel, loaded and shown as the
// program's main does; a link opened by the connect button on a real
// pseudo-terminal; and one way to report a fault.
#pragma once

#include <QByteArray>
#include <QString>

#include "program_run.h"
#include "pty_pair.h"

// Starts the engine once per process; later calls do nothing.
void start_engine();

// Loads and shows the main panel once per process, as the program's main
// does, and gives the module its handle.
void show_main_panel();

// The device side of a pseudo-terminal to which the main panel's connect
// button opened the link, at the panel's settings; once per process.
PtyPair &linked_device();

// Reports a fault of the code under test and aborts, so that libFuzzer keeps
// the input and the ordinary test fails.
[[noreturn]] void fault(const QString &what);

// Bytes as C string escapes, for messages: "a\x00\xff".
QString escaped(const QByteArray &bytes, qsizetype limit = 120);
