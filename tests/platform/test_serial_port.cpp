// The serial-port layer on real pseudo-terminals: each test plays the device
// on the master side of a pty pair while the layer opens the slave path.
#include "child_process.h"
#include "cpu_time.h"
#include "device_child.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "test_steps.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString detail() {
    return QString::fromUtf8(GetRS232ErrorDetail());
}

int openPty(int port, const PtyPair &pty, int inputQueue = 4096, int outputQueue = 4096) {
    return OpenComConfig(port, pty.slavePath().toLocal8Bit().constData(), 9600, 0, 8, 1, inputQueue,
                         outputQueue);
}

// Closes the port however the test ends, so that one failure does not leave
// the number taken for the tests after it.
struct PortGuard {
    int port;
    ~PortGuard() { CloseCom(port); }
};

QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

QByteArray allByteValues() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Runs what is due in the event loop now: a notification the layer has
// pending would be delivered.
void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What a callback saw, call by call.
struct Recorder {
    struct Call {
        int port;
        int event;
        int queued;     // GetInQLen, asked first as the program does
        int error;      // ReturnRS232Err on entry
        QString detail; // GetRS232ErrorDetail after asking for the queue
    };
    std::vector<Call> calls;
    QByteArray received;
    int takePerCall = 0; // bytes to take per call; 0 takes nothing
    int maxQueued = 0;
    std::function<void(int port)> extra;

    static void callback(int port, int event, void *data) {
        auto *self = static_cast<Recorder *>(data);
        const int error = ReturnRS232Err();
        const int queued = GetInQLen(port);
        self->calls.push_back({port, event, queued, error, detail()});
        self->maxQueued = std::max(self->maxQueued, queued);
        if (event == COM_EVENT_RECEIVED && self->takePerCall > 0) {
            char buffer[4096];
            const int got = ComRd(port, buffer, std::min<int>(self->takePerCall, sizeof buffer));
            if (got > 0)
                self->received.append(buffer, got);
        }
        if (self->extra)
            self->extra(port);
    }
    int count(int event) const {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [event](const Call &call) { return call.event == event; }));
    }
};

} // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

  private slots:
    void deviceNames_data();
    void deviceNames();
    void openConfiguresTheLine_data();
    void openConfiguresTheLine();
    void openRejectsBadArguments_data();
    void openRejectsBadArguments();
    void openFailsWhileThisProgramHoldsTheDevice();
    void openFailsWhileAnotherProgramHoldsTheDevice();
    void openFailsWithoutPermission();
    void writeArrivesByteExact_data();
    void writeArrivesByteExact();
    void readTakesFromTheInputQueue();
    void burstThroughASmallInputQueue();
    void callbackTakingNothingWaitsForNewBytes();
    void notificationsStop_data();
    void notificationsStop();
    void closingInsideTheCallback();
    void callbacksNeverNest();
    void writeTimesOutWhenTheDeviceTakesNothing();
    void operationsNeedAnOpenPort_data();
    void operationsNeedAnOpenPort();
    void errorTextsAreDistinct();
    void errorCodeFollowsTheLatestOperation();
    void hangUpClosesThePort_data();
    void hangUpClosesThePort();
    void bytesQueuedAtHangUpStillArrive();
    void deviceLabelNamesTheMapping();
};

// "$PTY" in a row stands for the slave path of the row's pty.
void SerialPortTest::deviceNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("environment"); // NAME=value, or empty
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("absolute path") << "$PTY"
                                   << "" << 0 << "";
    QTest::newRow("COMn from the environment") << "COM5"
                                               << "TOLVANRIX_COM5=$PTY" << 0 << "";
    QTest::newRow("lower-case com") << "com5"
                                    << "TOLVANRIX_COM5=$PTY" << 0 << "";
    QTest::newRow("COMn without variable is ttyS(n-1)")
        << "COM1000"
        << "" << int(COM_ERR_NO_DEVICE)
        << "cannot open COM1000 (/dev/ttyS999): No such file or directory";
    QTest::newRow("COMn from the environment, missing")
        << "COM1000"
        << "TOLVANRIX_COM1000=/nonexistent/tolvanrix-device" << int(COM_ERR_NO_DEVICE)
        << "cannot open COM1000 (/nonexistent/tolvanrix-device): No such file or directory";
    QTest::newRow("another COM's variable does not apply")
        << "COM1000"
        << "TOLVANRIX_COM100=$PTY" << int(COM_ERR_NO_DEVICE)
        << "cannot open COM1000 (/dev/ttyS999): No such file or directory";
    QTest::newRow("missing path") << "/nonexistent/tolvanrix-device"
                                  << "" << int(COM_ERR_NO_DEVICE)
                                  << "cannot open /nonexistent/tolvanrix-device: No such file or "
                                     "directory";
    QTest::newRow("not a terminal")
        << "/dev/null"
        << "" << int(COM_ERR_OPEN_FAILED)
        << "cannot open /dev/null: not a serial device (Inappropriate ioctl for device)";
    for (const char *name : {"", "ttyS0", "dev/ttyS0", "COM", "COM0", "COMx", "COM1x", "COM-1",
                             " COM1", "COM99999999999"}) {
        QTest::newRow(qPrintable(QStringLiteral("unknown \"%1\"").arg(QLatin1String(name))))
            << name << "" << int(COM_ERR_UNKNOWN_DEVICE)
            << QStringLiteral("cannot open port 1: unknown device name \"%1\" (expected COMn or a "
                              "path starting with /)")
                   .arg(QLatin1String(name));
    }
}

void SerialPortTest::deviceNames() {
    QFETCH(QString, name);
    QFETCH(QString, environment);
    QFETCH(int, code);
    QFETCH(QString, message);
    PtyPair pty;
    QVERIFY(pty.ok());
    name.replace(QLatin1String("$PTY"), pty.slavePath());
    environment.replace(QLatin1String("$PTY"), pty.slavePath());
    const QByteArray variable = environment.section(QLatin1Char('='), 0, 0).toLocal8Bit();
    if (!variable.isEmpty())
        qputenv(variable.constData(), environment.section(QLatin1Char('='), 1).toLocal8Bit());
    const auto unset = qScopeGuard([&] {
        if (!variable.isEmpty())
            qunsetenv(variable.constData());
    });
    PortGuard guard{1};

    QCOMPARE(OpenComConfig(1, name.toLocal8Bit().constData(), 9600, 0, 8, 1, 512, 512), code);
    QCOMPARE(ReturnRS232Err(), code);
    if (code != 0) {
        QCOMPARE(detail(), message);
        QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
        return;
    }
    // The name reached this pty and no other device.
    QCOMPARE(ComWrt(1, "ping", 4), 4);
    QCOMPARE(pty.read(4, 5000), QByteArray("ping"));
}

void SerialPortTest::openConfiguresTheLine_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("9600 8N1") << 9600 << 1;
    QTest::newRow("115200 8N2") << 115200 << 2;
    QTest::newRow("custom rate 12345 8N1") << 12345 << 1;
    QTest::newRow("custom rate 250000 8N2") << 250000 << 2;
}

void SerialPortTest::openConfiguresTheLine() {
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(
        OpenComConfig(1, pty.slavePath().toLocal8Bit().constData(), baud, 0, 8, stopBits, 512, 512),
        0);

    PtyPair::LineSettings line;
    QVERIFY(pty.lineSettings(&line));
    QCOMPARE(line.outputBaud, unsigned(baud));
    QCOMPARE(line.inputBaud, unsigned(baud));
    QCOMPARE(line.cflag & CSIZE, unsigned(CS8));
    QCOMPARE(line.cflag & PARENB, 0u);
    QCOMPARE(bool(line.cflag & CSTOPB), stopBits == 2);
    QCOMPARE(line.cflag & CRTSCTS, 0u);
    QVERIFY(line.cflag & CREAD);
    // Raw: no line editing, echo, signals, translation or software flow control.
    QCOMPARE(line.lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    QCOMPARE(line.iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    QCOMPARE(line.oflag & OPOST, 0u);
}

void SerialPortTest::openRejectsBadArguments_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("inputQueue");
    QTest::addColumn<int>("outputQueue");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // "$PTY" stands for the device

    const int invalid = COM_ERR_INVALID_PARAMETER;
    QTest::newRow("port 0") << 0 << false << 9600 << 0 << 8 << 1 << 512 << 512
                            << int(COM_ERR_INVALID_PORT)
                            << "cannot open port 0: port numbers start at 1";
    QTest::newRow("negative port")
        << -3 << false << 9600 << 0 << 8 << 1 << 512 << 512 << int(COM_ERR_INVALID_PORT)
        << "cannot open port -3: port numbers start at 1";
    QTest::newRow("no device name") << 1 << true << 9600 << 0 << 8 << 1 << 512 << 512 << invalid
                                    << "cannot open port 1: no device name";
    QTest::newRow("baud 0") << 1 << false << 0 << 0 << 8 << 1 << 512 << 512 << invalid
                            << "cannot open port 1: baud rate 0 is not positive";
    QTest::newRow("negative baud") << 1 << false << -9600 << 0 << 8 << 1 << 512 << 512 << invalid
                                   << "cannot open port 1: baud rate -9600 is not positive";
    QTest::newRow("parity -1") << 1 << false << 9600 << -1 << 8 << 1 << 512 << 512 << invalid
                               << "cannot open port 1: parity -1 is not 0 (none), 1 (odd) or 2 "
                                  "(even)";
    QTest::newRow("parity 3") << 1 << false << 9600 << 3 << 8 << 1 << 512 << 512 << invalid
                              << "cannot open port 1: parity 3 is not 0 (none), 1 (odd) or 2 "
                                 "(even)";
    QTest::newRow("4 data bits") << 1 << false << 9600 << 0 << 4 << 1 << 512 << 512 << invalid
                                 << "cannot open port 1: 4 data bits: 5 to 8 are possible";
    QTest::newRow("9 data bits") << 1 << false << 9600 << 0 << 9 << 1 << 512 << 512 << invalid
                                 << "cannot open port 1: 9 data bits: 5 to 8 are possible";
    QTest::newRow("0 stop bits") << 1 << false << 9600 << 0 << 8 << 0 << 512 << 512 << invalid
                                 << "cannot open port 1: 0 stop bits: 1 or 2 are possible";
    QTest::newRow("3 stop bits") << 1 << false << 9600 << 0 << 8 << 3 << 512 << 512 << invalid
                                 << "cannot open port 1: 3 stop bits: 1 or 2 are possible";
    QTest::newRow("input queue 0") << 1 << false << 9600 << 0 << 8 << 1 << 0 << 512 << invalid
                                   << "cannot open port 1: input queue size 0 is not positive";
    QTest::newRow("negative output queue")
        << 1 << false << 9600 << 0 << 8 << 1 << 512 << -1 << invalid
        << "cannot open port 1: output queue size -1 is not positive";
    // A pty keeps 8 data bits and no parity whatever it is told; the layer
    // must say so rather than run with other settings than asked for.
    const int refused = COM_ERR_SETTINGS;
    QTest::newRow("pty refuses odd parity")
        << 1 << false << 9600 << 1 << 8 << 1 << 512 << 512 << refused
        << "cannot open $PTY: the device refused odd parity";
    QTest::newRow("pty refuses even parity")
        << 1 << false << 9600 << 2 << 8 << 1 << 512 << 512 << refused
        << "cannot open $PTY: the device refused even parity: Invalid argument";
    QTest::newRow("pty refuses 7 data bits")
        << 1 << false << 9600 << 0 << 7 << 1 << 512 << 512 << refused
        << "cannot open $PTY: the device refused 7 data bits: Invalid argument";
}

void SerialPortTest::openRejectsBadArguments() {
    QFETCH(int, port);
    QFETCH(bool, nullName);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, inputQueue);
    QFETCH(int, outputQueue);
    QFETCH(int, code);
    QFETCH(QString, message);
    PtyPair pty;
    QVERIFY(pty.ok());
    const QByteArray path = pty.slavePath().toLocal8Bit();
    PortGuard guard{1};

    QCOMPARE(OpenComConfig(port, nullName ? nullptr : path.constData(), baud, parity, dataBits,
                           stopBits, inputQueue, outputQueue),
             code);
    QCOMPARE(ReturnRS232Err(), code);
    QCOMPARE(detail(), message.replace(QLatin1String("$PTY"), pty.slavePath()));
    // Nothing was left behind: the number is free and the device not held.
    QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(openPty(1, pty), 0);
}

void SerialPortTest::openFailsWhileThisProgramHoldsTheDevice() {
    PtyPair pty, other;
    QVERIFY(pty.ok() && other.ok());
    PortGuard guard1{1}, guard2{2};
    QCOMPARE(openPty(1, pty), 0);

    QCOMPARE(openPty(2, pty), int(COM_ERR_IN_USE));
    QCOMPARE(detail(),
             QStringLiteral("cannot open %1: already open as port 1").arg(pty.slavePath()));
    QCOMPARE(openPty(1, other), int(COM_ERR_PORT_ALREADY_OPEN));
    QCOMPARE(detail(),
             QStringLiteral("cannot open port 1: it is already open on %1").arg(pty.slavePath()));

    // The refusals did not disturb the port that holds the device.
    QCOMPARE(ComWrt(1, "still here", 10), 10);
    QCOMPARE(pty.read(10, 5000), QByteArray("still here"));
    QCOMPARE(CloseCom(1), 0);
    QCOMPARE(openPty(2, pty), 0);
}

// Qt keeps a lock file per device in /run/lock; another program that opened
// the device through QSerialPort (here this binary in a child process) holds
// it. Programs that do not take that lock (socat, for one) are not seen, and
// TIOCEXCL, which Qt also sets, does not stop root.
void SerialPortTest::openFailsWhileAnotherProgramHoldsTheDevice() {
    PtyPair pty;
    QVERIFY(pty.ok());
    ChildProcess child;
    QVERIFY(child.start("hold", pty.slavePath()));
    QCOMPARE(child.report(), QByteArray("0"));
    PortGuard guard{1};

    QCOMPARE(openPty(1, pty), int(COM_ERR_IN_USE));
    QCOMPARE(detail(),
             QStringLiteral("cannot open %1: in use by another program").arg(pty.slavePath()));

    QVERIFY(child.finish());
    QCOMPARE(openPty(1, pty), 0);
}

void SerialPortTest::openFailsWithoutPermission() {
    PtyPair pty;
    QVERIFY(pty.ok());
    QByteArray report;
    if (geteuid() == 0) {
        // Root opens anything; a child that gave up root meets the pty's mode.
        QVERIFY(::chmod(pty.slavePath().toLocal8Bit().constData(), 0600) == 0);
        ChildProcess child;
        QVERIFY(child.start("unprivileged", pty.slavePath()));
        report = child.report();
        QVERIFY(child.finish());
        if (report == "cannot drop privileges")
            QSKIP("this root cannot become another user here");
    } else {
        QVERIFY(::chmod(pty.slavePath().toLocal8Bit().constData(), 0) == 0);
        PortGuard guard{1};
        const int result = openPty(1, pty);
        report = QByteArray::number(result) + ' ' + GetRS232ErrorDetail();
    }
    QCOMPARE(report, QByteArray::number(COM_ERR_PERMISSION) + " cannot open " +
                         pty.slavePath().toLocal8Bit() + ": Permission denied");
}

void SerialPortTest::writeArrivesByteExact_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outputQueue");
    QTest::newRow("every byte value") << allByteValues() << 4096;
    QTest::newRow("ten times the output queue") << pattern(640) << 64;
    QTest::newRow("nothing") << QByteArray() << 64;
}

void SerialPortTest::writeArrivesByteExact() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, outputQueue);
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 512, outputQueue), 0);

    QCOMPARE(ComWrt(1, bytes.constData(), int(bytes.size())), int(bytes.size()));
    QCOMPARE(ReturnRS232Err(), 0);
    // ComWrt hands the bytes to the kernel itself: no event loop needed.
    QCOMPARE(pty.read(int(bytes.size()), 5000), bytes);

    QCOMPARE(ComWrt(1, "x", -1), int(COM_ERR_INVALID_PARAMETER));
    QCOMPARE(detail(),
             QStringLiteral("cannot write to %1: byte count -1 is negative").arg(pty.slavePath()));
    QCOMPARE(ComWrt(1, nullptr, 1), int(COM_ERR_INVALID_PARAMETER));
}

void SerialPortTest::readTakesFromTheInputQueue() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty), 0);
    const QByteArray bytes = allByteValues();
    QVERIFY(pty.write(bytes));
    QVERIFY(wait_until([] { return GetInQLen(1) == 256; }));
    QCOMPARE(ReturnRS232Err(), 0);

    char buffer[512];
    QCOMPARE(ComRd(1, buffer, 100), 100);
    QCOMPARE(QByteArray(buffer, 100), bytes.first(100));
    QCOMPARE(GetInQLen(1), 156);
    QCOMPARE(ComRd(1, buffer, 0), 0);
    QCOMPARE(ComRd(1, buffer, int(sizeof buffer)), 156);
    QCOMPARE(QByteArray(buffer, 156), bytes.sliced(100));
    QCOMPARE(ComRd(1, buffer, int(sizeof buffer)), 0);
    QCOMPARE(ReturnRS232Err(), 0);
    QCOMPARE(GetInQLen(1), 0);

    QCOMPARE(ComRd(1, buffer, -1), int(COM_ERR_INVALID_PARAMETER));
    QCOMPARE(ComRd(1, nullptr, 1), int(COM_ERR_INVALID_PARAMETER));
}

// The program's own pattern: a 512-byte queue and callbacks that take at
// most 170 bytes each, under a burst far bigger than the queue.
void SerialPortTest::burstThroughASmallInputQueue() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 512, 512), 0);
    Recorder recorder;
    recorder.takePerCall = 170;
    int marker = 0;
    QCOMPARE(InstallComCallback(1, 255, 1, 0, &Recorder::callback, &marker), 0);
    // The data pointer goes back to the callback as given.
    QCOMPARE(InstallComCallback(1, 255, 1, 0, &Recorder::callback, &recorder), 0);

    // Far more than the pty holds: write() runs the event loop while it waits.
    const QByteArray burst = pattern(100 * 1024);
    QVERIFY(pty.write(burst));
    QVERIFY(wait_until([&] { return recorder.received.size() >= burst.size(); }, 30000));

    QCOMPARE(recorder.received.size(), burst.size());
    QVERIFY(recorder.received == burst);
    // The queue filled to its size, never beyond: the rest waited in the kernel.
    QCOMPARE(recorder.maxQueued, 512);
    QCOMPARE(recorder.count(COM_EVENT_RECEIVED), int(recorder.calls.size()));
    for (const Recorder::Call &call : recorder.calls) {
        QCOMPARE(call.port, 1);
        QVERIFY(call.queued > 0);
    }
}

namespace {

// A callback that takes nothing hears of each arrival once; a layer that
// re-offered untaken bytes would spin.
void check_one_call_per_arrival(PtyPair &pty, Recorder &idle) {
    QVERIFY(pty.write("a"));
    QVERIFY(wait_until([&] { return idle.calls.size() == 1; }));
    QVERIFY(pty.write("b"));
    QVERIFY(wait_until([&] { return GetInQLen(1) == 2 && idle.calls.size() >= 2; }));
    drainEvents();
    QCOMPARE(int(idle.calls.size()), 2);
    QCOMPARE(idle.calls[1].queued, 2);
}

// The queue is full and more waits in the kernel: nothing is due, so
// nothing may run.
void check_full_queue_idles(PtyPair &pty, Recorder &idle) {
    QVERIFY(pty.write("cd"));
    const double cpu = cpu_seconds_over_event_loop(500);
    QVERIFY2(cpu < 0.025, qPrintable(QStringLiteral("%1 s of CPU in 0.5 s").arg(cpu)));
    QCOMPARE(int(idle.calls.size()), 2);
    QCOMPARE(GetInQLen(1), 2);
}

// A callback installed over bytes already queued hears of them at once, and
// taking them lets the rest in from the kernel.
void check_new_callback_takes_the_queue(Recorder &idle) {
    Recorder taker;
    taker.takePerCall = 1;
    QCOMPARE(InstallComCallback(1, COM_EVENT_RECEIVED, 1, 0, &Recorder::callback, &taker), 0);
    QVERIFY(wait_until([&] { return taker.received == "abcd"; }));
    QCOMPARE(int(taker.calls.size()), 4);
    QCOMPARE(int(idle.calls.size()), 2);
}

} // namespace

void SerialPortTest::callbackTakingNothingWaitsForNewBytes() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 2, 512), 0);
    Recorder idle;
    QCOMPARE(InstallComCallback(1, COM_EVENT_RECEIVED, 1, 0, &Recorder::callback, &idle), 0);
    run_steps({
        {"one call per arrival", [&] { check_one_call_per_arrival(pty, idle); }},
        {"a full queue idles", [&] { check_full_queue_idles(pty, idle); }},
        {"a new callback takes the queue", [&] { check_new_callback_takes_the_queue(idle); }},
    });
}

void SerialPortTest::notificationsStop_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("nullCallback");
    QTest::newRow("mask 0") << 0 << false;
    QTest::newRow("null callback") << 255 << true;
    QTest::newRow("mask without received") << int(COM_EVENT_DEVICE_LOST) << false;
}

void SerialPortTest::notificationsStop() {
    QFETCH(int, mask);
    QFETCH(bool, nullCallback);
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty), 0);
    Recorder recorder;
    recorder.takePerCall = 100;
    QCOMPARE(InstallComCallback(1, 255, 1, 0, &Recorder::callback, &recorder), 0);
    QVERIFY(pty.write("x"));
    QVERIFY(wait_until([&] { return recorder.received == "x"; }));

    QCOMPARE(
        InstallComCallback(1, mask, 1, 0, nullCallback ? nullptr : &Recorder::callback, &recorder),
        0);
    QVERIFY(pty.write("yz"));
    QVERIFY(wait_until([] { return GetInQLen(1) == 2; }));
    drainEvents();
    QCOMPARE(int(recorder.calls.size()), 1);
    QCOMPARE(recorder.received, QByteArray("x"));
}

void SerialPortTest::closingInsideTheCallback() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 512, 512), 0);
    Recorder recorder;
    recorder.takePerCall = 10;
    int closeResult = -100;
    recorder.extra = [&](int port) { closeResult = CloseCom(port); };
    QCOMPARE(InstallComCallback(1, 255, 1, 0, &Recorder::callback, &recorder), 0);

    QVERIFY(pty.write(pattern(300)));
    QVERIFY(wait_until([&] { return !recorder.calls.empty(); }));
    QCOMPARE(closeResult, 0);
    drainEvents();
    // Bytes were left, but the port is gone: no more calls, and the number
    // and the device are free again.
    QCOMPARE(int(recorder.calls.size()), 1);
    QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(openPty(1, pty), 0);
}

namespace {

// A callback that runs an event loop of its own inside its first call, for
// as long as bytes arrive on the second port meanwhile; it counts the calls
// that start while another is running.
struct NestingProbe {
    PtyPair *second = nullptr;
    bool inside = false;
    int nested = 0;
    bool waited = false;
    std::vector<int> ports;

    static void callback(int port, int, void *data) {
        auto *probe = static_cast<NestingProbe *>(data);
        if (probe->inside)
            ++probe->nested;
        probe->inside = true;
        probe->ports.push_back(port);
        char buffer[64];
        ComRd(port, buffer, int(sizeof buffer));
        if (port == 1 && !probe->waited) {
            probe->waited = true;
            probe->second->write("2");
            wait_until([] { return GetInQLen(2) > 0; });
            drainEvents();
            drainEvents();
        }
        probe->inside = false;
    }
};

} // namespace

// A callback that runs an event loop of its own (a message box, say) must
// not have other callbacks start inside it; they wait until it returns.
void SerialPortTest::callbacksNeverNest() {
    PtyPair first, second;
    QVERIFY(first.ok() && second.ok());
    PortGuard guard1{1}, guard2{2};
    QCOMPARE(openPty(1, first), 0);
    QCOMPARE(openPty(2, second), 0);
    NestingProbe probe;
    probe.second = &second;
    QCOMPARE(InstallComCallback(1, 255, 1, 0, &NestingProbe::callback, &probe), 0);
    QCOMPARE(InstallComCallback(2, 255, 1, 0, &NestingProbe::callback, &probe), 0);

    QVERIFY(first.write("1"));
    QVERIFY(wait_until([&] { return probe.ports.size() >= 2; }));
    QCOMPARE(probe.nested, 0);
    QCOMPARE(probe.ports, (std::vector<int>{1, 2}));
}

namespace {

// A device that reads nothing: 64-byte writes fill the kernel's buffer, then
// the output queue, until one times out.
struct StalledWrite {
    QByteArray stream = pattern(1024 * 1024);
    int accepted = 0; // bytes of the writes that went in
    int result = 0;   // of the write that did not
    qint64 elapsedMs = 0;
};

void write_until_one_times_out(StalledWrite &write) {
    while (write.accepted < write.stream.size()) {
        QElapsedTimer timer;
        timer.start();
        write.result = ComWrt(1, write.stream.constData() + write.accepted, 64);
        write.elapsedMs = timer.elapsed();
        if (write.result != 64)
            break;
        write.accepted += 64;
    }
}

// Every byte ComWrt accepted arrives once the device reads, in order, and
// none of the write that timed out.
void check_accepted_bytes_arrive(PtyPair &pty, const StalledWrite &write) {
    QByteArray got;
    QVERIFY(wait_until(
        [&] {
            got += pty.read(0, 0);
            return got.size() >= write.accepted;
        },
        10000));
    got += pty.read(0, 0);
    QCOMPARE(got.size(), write.accepted);
    QVERIFY(got == write.stream.first(write.accepted));
}

} // namespace

void SerialPortTest::writeTimesOutWhenTheDeviceTakesNothing() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 512, 64), 0);
    SetComWriteTimeout(200);
    const auto restore = qScopeGuard([] { SetComWriteTimeout(1000); });

    StalledWrite write;
    const QString stalled = QStringLiteral("cannot write to %1: the device took no data for 200 ms; "
                                           "reception stopped: press DisConnect, then Connect")
                                .arg(pty.slavePath());
    run_steps({
        {"a write times out",
         [&] {
             write_until_one_times_out(write);
             QCOMPARE(write.result, int(COM_ERR_TIMEOUT));
             QCOMPARE(ReturnRS232Err(), int(COM_ERR_TIMEOUT));
             QCOMPARE(detail(), stalled);
             QVERIFY2(write.elapsedMs >= 190 && write.elapsedMs < 3000,
                      qPrintable(QString::number(write.elapsedMs)));
         }},
        // While the device still takes nothing, later writes fail at once with
        // the same message: the program is blocked once, not at every press.
        {"later writes fail at once",
         [&] {
             SetComWriteTimeout(5000);
             for (int press = 0; press < 5; ++press) {
                 QElapsedTimer timer;
                 timer.start();
                 QCOMPARE(ComWrt(1, write.stream.constData(), 64), int(COM_ERR_TIMEOUT));
                 QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
                 QCOMPARE(detail(), stalled);
                 QCoreApplication::processEvents();
             }
         }},
        {"what was accepted arrives", [&] { check_accepted_bytes_arrive(pty, write); }},
        {"the port writes again",
         [&] {
             QCOMPARE(ComWrt(1, "ok", 2), 2);
             QCOMPARE(pty.read(2, 5000), QByteArray("ok"));
         }},
        // The device takes bytes again: a write that must wait for room waits
        // as long as the device keeps taking them, as before the stall.
        {"a long write waits while the device takes bytes",
         [&] {
             const QByteArray big = pattern(256 * 1024);
             QByteArray atDevice;
             std::thread reader([&] { atDevice = pty.read(big.size(), 20000); });
             const int written = ComWrt(1, big.constData(), int(big.size()));
             reader.join();
             QCOMPARE(written, int(big.size()));
             QVERIFY(atDevice == big);
         }},
    });
}

void SerialPortTest::operationsNeedAnOpenPort_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("openAndClose");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // "%1" stands for the operation
    // A write says what the operator can do about it.
    QTest::addColumn<QString>("writeMessage");
    QTest::newRow("never opened") << 42 << false << int(COM_ERR_PORT_NOT_OPEN)
                                  << "cannot %1 port 42: it is not open"
                                  << "cannot write to port 42: not connected (press Connect first)";
    QTest::newRow("closed") << 3 << true << int(COM_ERR_PORT_NOT_OPEN)
                            << "cannot %1 port 3: it is not open"
                            << "cannot write to port 3: not connected (press Connect first)";
    QTest::newRow("port 0") << 0 << false << int(COM_ERR_INVALID_PORT)
                            << "cannot %1 port 0: port numbers start at 1"
                            << "cannot write to port 0: not connected (press Connect first)";
    QTest::newRow("negative port")
        << -1 << false << int(COM_ERR_INVALID_PORT) << "cannot %1 port -1: port numbers start at 1"
        << "cannot write to port -1: not connected (press Connect first)";
}

void SerialPortTest::operationsNeedAnOpenPort() {
    QFETCH(int, port);
    QFETCH(bool, openAndClose);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, writeMessage);
    PtyPair pty;
    QVERIFY(pty.ok());
    if (openAndClose) {
        QCOMPARE(openPty(port, pty), 0);
        QCOMPARE(CloseCom(port), 0);
    }
    char buffer[8];
    Recorder recorder;
    const std::vector<std::pair<const char *, std::function<int()>>> operations = {
        {"close", [&] { return CloseCom(port); }},
        {"write to", [&] { return ComWrt(port, "abc", 3); }},
        {"read from", [&] { return ComRd(port, buffer, 8); }},
        {"count the input of", [&] { return GetInQLen(port); }},
        {"install a callback on",
         [&] { return InstallComCallback(port, 255, 1, 0, &Recorder::callback, &recorder); }},
    };
    for (const auto &[verb, operation] : operations) {
        QCOMPARE(operation(), code);
        QCOMPARE(ReturnRS232Err(), code);
        QCOMPARE(detail(), qstrcmp(verb, "write to") == 0 ? writeMessage
                                                          : message.arg(QLatin1String(verb)));
    }
    // A closed port wrote nothing to its device.
    QCOMPARE(pty.read(0, 0), QByteArray());
}

void SerialPortTest::errorTextsAreDistinct() {
    const int codes[] = {COM_ERR_NONE,
                         COM_ERR_INVALID_PORT,
                         COM_ERR_PORT_NOT_OPEN,
                         COM_ERR_PORT_ALREADY_OPEN,
                         COM_ERR_INVALID_PARAMETER,
                         COM_ERR_UNKNOWN_DEVICE,
                         COM_ERR_OPEN_FAILED,
                         COM_ERR_IN_USE,
                         COM_ERR_PERMISSION,
                         COM_ERR_NO_DEVICE,
                         COM_ERR_SETTINGS,
                         COM_ERR_WRITE_FAILED,
                         COM_ERR_READ_FAILED,
                         COM_ERR_TIMEOUT,
                         COM_ERR_DEVICE_LOST,
                         COM_ERR_UNSUPPORTED};
    const QByteArray unknown = GetRS232ErrorString(-999);
    QSet<QByteArray> texts;
    for (int code : codes) {
        const QByteArray text = GetRS232ErrorString(code);
        QVERIFY2(!text.isEmpty() && text != unknown, qPrintable(QString::number(code)));
        texts.insert(text);
    }
    QCOMPARE(texts.size(), int(std::size(codes)));
}

// The code follows the latest operation; the detail keeps the latest failure.
void SerialPortTest::errorCodeFollowsTheLatestOperation() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(GetInQLen(7), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(openPty(1, pty), 0);
    QCOMPARE(ReturnRS232Err(), 0);
    QCOMPARE(GetInQLen(1), 0);
    QCOMPARE(ReturnRS232Err(), 0);
    QCOMPARE(detail(), QStringLiteral("cannot count the input of port 7: it is not open"));
}

void SerialPortTest::hangUpClosesThePort_data() {
    QTest::addColumn<int>("inputQueue");
    QTest::addColumn<int>("takePerCall");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<bool>("writeAfterHangUp");
    QTest::newRow("idle port") << 512 << 512 << true << false;
    // The queue is full, so QSerialPort is not reading: only the layer's own
    // watch on the device can see the hang-up.
    QTest::newRow("input queue full") << 16 << 0 << true << false;
    QTest::newRow("no callback") << 512 << 0 << false << false;
    QTest::newRow("write meets the hang-up") << 512 << 512 << true << true;
}

namespace {

// One hang-up case as it runs: the row, the device and what the callback saw.
struct HangUpRun {
    int inputQueue = 0;
    bool withCallback = false;
    PtyPair pty;
    Recorder recorder;

    QString lost() const {
        return QStringLiteral("lost %1: the device hung up").arg(pty.slavePath());
    }
};

// Bytes arrive first; a callback that takes nothing lets the queue fill, so
// that the layer is not reading when the device goes.
void receive_before_the_hang_up(HangUpRun &run) {
    // The mask leaves out COM_EVENT_DEVICE_LOST: the loss is reported anyway.
    if (run.withCallback)
        QCOMPARE(
            InstallComCallback(1, COM_EVENT_RECEIVED, 1, 0, &Recorder::callback, &run.recorder), 0);
    QVERIFY(run.pty.write(pattern(100)));
    QVERIFY(wait_until([&] {
        return run.withCallback ? run.recorder.count(COM_EVENT_RECEIVED) > 0 : GetInQLen(1) > 0;
    }));
    if (run.recorder.takePerCall == 0 && run.withCallback)
        QVERIFY(wait_until([&] { return GetInQLen(1) == run.inputQueue; }));
}

// A write that meets the hang-up fails with the cause.
void write_after_the_hang_up(HangUpRun &run) {
    const QString path = run.pty.slavePath();
    QCOMPARE(ComWrt(1, "abc", 3), int(COM_ERR_DEVICE_LOST));
    QCOMPARE(detail(), QStringLiteral("cannot write to %1: the device hung up").arg(path));
}

// The layer closes the port at once; until the program closes the number,
// failing on it says why, and the callback hears of the loss once.
void check_the_loss_closes_the_port(HangUpRun &run) {
    QVERIFY(wait_until([] { return GetInQLen(1) == COM_ERR_PORT_NOT_OPEN; }));
    QCOMPARE(detail(), run.lost());
    char buffer[8];
    QCOMPARE(ComRd(1, buffer, 8), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(detail(), run.lost());
    if (run.withCallback) {
        QVERIFY(wait_until([&] { return run.recorder.count(COM_EVENT_DEVICE_LOST) == 1; }));
        const Recorder::Call &last = run.recorder.calls.back();
        QCOMPARE(last.event, int(COM_EVENT_DEVICE_LOST));
        QCOMPARE(last.port, 1);
        QCOMPARE(last.error, int(COM_ERR_DEVICE_LOST));
        QCOMPARE(last.detail, run.lost());
    }
    QCOMPARE(CloseCom(1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(detail(), QStringLiteral("cannot count the input of port 1: it is not open"));
}

// Nothing spins on the dead device: the process idles.
void check_idle_after_the_loss(HangUpRun &run) {
    const double cpu = cpu_seconds_over_event_loop(1000);
    QVERIFY2(cpu < 0.05, qPrintable(QStringLiteral("%1 s of CPU in 1 s").arg(cpu)));
    QCOMPARE(run.recorder.count(COM_EVENT_DEVICE_LOST), run.withCallback ? 1 : 0);
}

} // namespace

void SerialPortTest::hangUpClosesThePort() {
    QFETCH(int, inputQueue);
    QFETCH(int, takePerCall);
    QFETCH(bool, withCallback);
    QFETCH(bool, writeAfterHangUp);
    HangUpRun run;
    run.inputQueue = inputQueue;
    run.withCallback = withCallback;
    run.recorder.takePerCall = takePerCall;
    QVERIFY(run.pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, run.pty, inputQueue, 512), 0);
    run_steps({
        {"bytes arrive", [&] { receive_before_the_hang_up(run); }},
        // A pty named by its own path is not followed: its number goes to the
        // next pty anyone opens.
        {"the device hangs up",
         [&] {
             run.pty.hangUp();
             if (writeAfterHangUp)
                 write_after_the_hang_up(run);
         }},
        {"the loss closes the port", [&] { check_the_loss_closes_the_port(run); }},
        {"the process idles", [&] { check_idle_after_the_loss(run); }},
        {"the number opens again",
         [] {
             PtyPair next;
             QVERIFY(next.ok());
             QCOMPARE(openPty(1, next), 0);
         }},
    });
}

void SerialPortTest::deviceLabelNamesTheMapping() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{7};
    qputenv("TOLVANRIX_COM3", pty.slavePath().toLocal8Bit());
    QCOMPARE(OpenComConfig(7, "COM3", 9600, 0, 8, 1, 512, 512), 0);
    QCOMPARE(QString(GetComDeviceLabel(7)), QString("COM3 (%1)").arg(pty.slavePath()));
    QCOMPARE(QString(GetComDeviceLabel(8)), QString());
    QCOMPARE(ReturnRS232Err(), 0); // asking is no operation that fails
    QCOMPARE(CloseCom(7), 0);
    QCOMPARE(QString(GetComDeviceLabel(7)), QString());
    qunsetenv("TOLVANRIX_COM3");
}

void SerialPortTest::bytesQueuedAtHangUpStillArrive() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard{1};
    QCOMPARE(openPty(1, pty, 512, 512), 0);
    Recorder recorder; // takes nothing until the device has gone
    QCOMPARE(InstallComCallback(1, 255, 0, 0, &Recorder::callback, &recorder), 0);
    QVERIFY(pty.write(pattern(400)));
    QVERIFY(wait_until([] { return GetInQLen(1) == 400; }));

    recorder.takePerCall = 170;
    pty.hangUp();
    QVERIFY(wait_until([&] { return recorder.count(COM_EVENT_DEVICE_LOST) == 1; }));
    // Every queued byte, in order, and only then the loss.
    QCOMPARE(recorder.received, pattern(400));
    QCOMPARE(recorder.calls.back().event, int(COM_EVENT_DEVICE_LOST));
    QCOMPARE(recorder.calls.back().queued, int(COM_ERR_PORT_NOT_OPEN));
    char buffer[8];
    QCOMPARE(ComRd(1, buffer, 8), int(COM_ERR_PORT_NOT_OPEN));
}

int main(int argc, char **argv) {
    if (const QByteArray role = child_role(); !role.isEmpty())
        return run_device_child(role, argc, argv);
    QCoreApplication app(argc, argv);
    SerialPortTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_serial_port.moc"
