// The program under faults and at its limits, against real pseudo-terminals:
// a device that vanishes mid-stream, a flood in one direction while the
// operator sends in the other, a device another program holds, settings at
// and past their limits, and the transmit entry at its limit.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QtSerialPort/QSerialPort>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "fault_display_checker.h"
#include "link_state.h"
#include "program_run.h"
#include "pty_pair.h"
#include "received_view.h"
#include "serial_library.h"
#include "wait_until.h"

namespace {

// Run with this variable set to a device path, the test binary is another
// program: it opens the device with its own QSerialPort and holds it until its
// standard input closes.
constexpr char HOLDER_VARIABLE[] = "TOLVANRIX_TEST_HOLD_DEVICE";

void send_line(const QByteArray &utf8) {
    entry()->setText(QString::fromUtf8(utf8));
    QTest::keyClick(entry(), Qt::Key_Return);
}

// Types `text` one character at a time, as a keyboard delivers it: one key
// event per character, characters outside the BMP included.
void type_text(QWidget *widget, const QString &text) {
    for (char32_t character : text.toUcs4()) {
        const QString one = QString::fromUcs4(&character, 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
        QApplication::sendEvent(widget, &release);
    }
}

// Replaces the text of an editable control as the operator would: select
// all, then type. The window is active, so that focus moves as it does for a
// person: pressing the button takes it from the control typed into.
void retype(QLineEdit *edit, const QString &text) {
    QWidget *window = edit->window();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    type_text(edit, text);
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// A stream that never repeats, so that a lost, doubled or reordered block of
// any size shows: byte i is a byte of a 64-bit mix of i / 8.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void fill_stream(std::uint64_t offset, char *out, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        out[i] = static_cast<char>(mix(at >> 3) >> (8 * (at & 7)));
    }
}

// Waits for the device side's fd to take or give bytes.
int poll_device(int fd, short events, int timeoutMs) {
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    return ready > 0 ? pfd.revents : 0;
}

// Where the pty's line settings give the rate, as the device sees it.
unsigned device_baud(const PtyPair &device) {
    PtyPair::LineSettings line;
    return device.lineSettings(&line) ? line.outputBaud : 0;
}

// Bytes flow both ways on the open link: the device's reach the display, the
// operator's line reaches the device.
void check_link_carries_bytes(PtyPair &device) {
    const qint64 linesBefore = display()->totalLines();
    const auto shownSince = [&] {
        QByteArray text;
        const qint64 oldest = display()->totalLines() - display()->lineCount();
        for (qint64 serial = std::max(linesBefore, oldest); serial < display()->totalLines();
             ++serial)
            text += display()->line(int(serial - oldest));
        return text;
    };
    QVERIFY(device.write(QByteArray("\x00ok\xff", 4)));
    QVERIFY(wait_until([&] { return shownSince().size() >= 12; }));
    QCOMPARE(shownSince(), QByteArray(" 0 6f 6b ff "));
    send_line("ping");
    QCOMPARE(device.read(5, 5000), QByteArray("ping\n"));
    QCOMPARE(Tolvanrix::mistake, 0);
}

int hold_device(const QByteArray &path, int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(path));
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("failed: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    port.close();
    return 0;
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void deviceLostMidStream();
    void floodWhileTheOperatorSends();
    void deviceHeldByAnotherProgram();
    void portNumbersThroughTheSerialApi_data();
    void portNumbersThroughTheSerialApi();
    void portNumbersThroughThePanel_data();
    void portNumbersThroughThePanel();
    void baudRatesTypedByTheOperator_data();
    void baudRatesTypedByTheOperator();
    void transmitEntryLimit_data();
    void transmitEntryLimit();

  private:
    std::unique_ptr<PtyPair> device_;
};

void FaultsTest::init() {
    device_ = std::make_unique<PtyPair>();
    QVERIFY(device_->ok());
    qputenv("TOLVANRIX_COM1", device_->slavePath().toUtf8());
}

// A test that failed half-way must not leave its port to the next one.
void FaultsTest::cleanup() {
    for (int port : {Tolvanrix::comport, 1, 255, INT_MAX})
        if (port > 0)
            CloseCom(port);
}

void FaultsTest::deviceLostMidStream() {
    const QString path = device_->slavePath();
    int result = run_program([&] {
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);

        // The device streams until it is told to hang up. It is told while the
        // event loop waits for it, so the bytes of its last write, or those
        // of a full pty, are still on their way when it hangs up.
        std::atomic<bool> hangUp{false};
        std::atomic<std::uint64_t> written{0};
        std::thread writer([&] {
            const int fd = device_->masterFd();
            char chunk[4096];
            std::uint64_t offset = 0;
            int filled = 0, done = 0;
            const auto refill = [&] {
                if (done < filled)
                    return;
                offset += filled;
                fill_stream(offset, chunk, sizeof chunk);
                filled = sizeof chunk;
                done = 0;
            };
            while (!hangUp) {
                refill();
                const ssize_t n = ::write(fd, chunk + done, filled - done);
                if (n > 0) {
                    done += static_cast<int>(n);
                    written = offset + done;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                } else {
                    poll_device(fd, POLLOUT, 10);
                }
            }
            refill();
            if (const ssize_t n = ::write(fd, chunk + done, filled - done); n > 0)
                written = offset + done + n;
            device_->hangUp();
        });
        auto joinWriter = qScopeGuard([&] {
            hangUp = true;
            if (writer.joinable())
                writer.join();
        });

        DisplayChecker checker(display(), fill_stream);
        QVERIFY(wait_until([&] { return !checker.catchUp() || checker.bytesShown() >= 256 * 1024; },
                           30000));
        QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
        hangUp = true;
        writer.join();
        const std::uint64_t sent = written;

        QVERIFY(wait_until([] { return status().startsWith("lost COM1"); }));
        QCOMPARE(status(), QString("lost COM1 (%1): the device hung up").arg(path));
        // What was shown is the stream up to some byte; the rest went with the device.
        checker.catchUp();
        QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
        QVERIFY2(checker.bytesShown() < sent,
                 qPrintable(QString("%1 of %2 bytes shown").arg(checker.bytesShown()).arg(sent)));
        QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        QCOMPARE(connect_label(), QString("DisConnect"));

        // Two seconds of plain event loop: nothing runs for the dead device.
        const qint64 linesBefore = display()->totalLines();
        const double cpuBefore = cpu_seconds();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const double busy = cpu_seconds() - cpuBefore;
        QVERIFY2(busy < 0.1, qPrintable(QString("%1 s of CPU in 2 s idle").arg(busy)));
        QCOMPARE(display()->totalLines(), linesBefore);

        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        QCOMPARE(connect_label(), QString("Connect"));
        QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(Qt::black));
        // The status line still says why the link went.
        QCOMPARE(status(), QString("lost COM1 (%1): the device hung up").arg(path));

        // The device is back, behind a new pty.
        PtyPair back;
        QVERIFY(back.ok());
        qputenv("TOLVANRIX_COM1", back.slavePath().toUtf8());
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        QCOMPARE(
            status(),
            QString("Connected to COM1 (%1) as port 1 at 115200 baud, 8N1").arg(back.slavePath()));
        check_link_carries_bytes(back);
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
    });
    QCOMPARE(result, 0);
}

// 100 MB from the device while the operator sends a few hundred lines: every
// byte arrives on each side, in order. The lines are spread over the whole
// flood by its progress, so they meet it at every stage.
void FaultsTest::floodWhileTheOperatorSends() {
    constexpr std::uint64_t floodBytes = 100'000'000;
    constexpr int lineCount = 400;

    std::vector<QByteArray> lines;
    QByteArray expectedAtDevice;
    for (int i = 0; i < lineCount; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(4, '0') + ':';
        const int filler = i % 100 == 99 ? 510 - int(line.size()) : (i * 97) % 300;
        for (int k = 0; k < filler; ++k)
            line += static_cast<char>(0x20 + (i + k) % 95);
        if (i % 7 == 3 && line.size() <= 510 - 7)
            line += "\xc2\xb5\xc3\xa9\xe2\x82\xac"; // µé€
        if (i % 61 == 60)
            line.clear();
        lines.push_back(line);
        expectedAtDevice += line + '\n';
    }

    struct Device {
        int fd = -1;
        std::atomic<std::uint64_t> written{0};
        std::atomic<qsizetype> receivedSize{0};
        std::atomic<bool> stop{false};
        QByteArray received;
    } device;
    device.fd = device_->masterFd();

    QElapsedTimer clock;
    clock.start();
    int result = run_program([&] {
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);

        std::thread thread([&device] {
            std::vector<char> chunk(16384);
            std::uint64_t chunkStart = 0;
            int filled = 0, done = 0;
            char in[4096];
            while (!device.stop) {
                const bool more = device.written < floodBytes;
                const int events = poll_device(device.fd, POLLIN | (more ? POLLOUT : 0), 20);
                if (events & POLLIN) {
                    ssize_t n;
                    while ((n = ::read(device.fd, in, sizeof in)) > 0)
                        device.received.append(in, n);
                    device.receivedSize = device.received.size();
                }
                if ((events & POLLOUT) && more) {
                    if (done == filled) {
                        chunkStart += filled;
                        filled = static_cast<int>(
                            std::min<std::uint64_t>(chunk.size(), floodBytes - chunkStart));
                        fill_stream(chunkStart, chunk.data(), filled);
                        done = 0;
                    }
                    const ssize_t n = ::write(device.fd, chunk.data() + done, filled - done);
                    if (n > 0) {
                        done += static_cast<int>(n);
                        device.written = chunkStart + done;
                    }
                }
            }
        });
        auto stopDevice = qScopeGuard([&] {
            device.stop = true;
            thread.join();
        });

        DisplayChecker checker(display(), fill_stream);
        int sent = 0;
        // Gives up only once the display has stood still for a while: a slow
        // machine is no fault, a stalled stream is.
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        while (checker.bytesShown() < floodBytes && sinceProgress.elapsed() < 10000) {
            const std::uint64_t before = checker.bytesShown();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!checker.catchUp())
                break;
            if (checker.bytesShown() != before)
                sinceProgress.restart();
            if (sent < lineCount && checker.bytesShown() >= sent * (floodBytes / lineCount)) {
                send_line(lines[sent]);
                QVERIFY2(Tolvanrix::mistake == 0, qPrintable(status()));
                ++sent;
            }
        }
        QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
        QCOMPARE(checker.bytesShown(), floodBytes);
        QCOMPARE(sent, lineCount);
        QVERIFY(wait_until([&] { return device.receivedSize >= expectedAtDevice.size(); }, 10000));
        stopDevice.dismiss();
        device.stop = true;
        thread.join();
        // Nothing beyond the flood reached the display.
        QCoreApplication::processEvents();
        checker.catchUp();
        QCOMPARE(checker.bytesShown(), floodBytes);

        QCOMPARE(device.received.size(), expectedAtDevice.size());
        if (device.received != expectedAtDevice) {
            qsizetype at = 0;
            while (device.received[at] == expectedAtDevice[at])
                ++at;
            QFAIL(qPrintable(QString("the device got \"%1\" at byte %2, where \"%3\" was sent")
                                 .arg(QString::fromUtf8(device.received.mid(at, 20)))
                                 .arg(at)
                                 .arg(QString::fromUtf8(expectedAtDevice.mid(at, 20)))));
        }
        press_connect();
    });
    QCOMPARE(result, 0);
    qInfo("%llu bytes in and %lld bytes out in %.1f s", static_cast<unsigned long long>(floodBytes),
          static_cast<long long>(expectedAtDevice.size()), clock.elapsed() / 1000.0);
}

void FaultsTest::deviceHeldByAnotherProgram() {
    const QString path = device_->slavePath();
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(HOLDER_VARIABLE), path);
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted(10000));
    auto release = qScopeGuard([&] {
        holder.closeWriteChannel();
        if (!holder.waitForFinished(10000))
            holder.kill();
    });
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));

    int result = run_program([&] {
        const QString inUse = QString("cannot open COM1 (%1): in use by another program").arg(path);
        // A second press tries again rather than closing a link never opened.
        for (int press = 0; press < 2; ++press) {
            press_connect();
            QCOMPARE(status(), inUse);
            QCOMPARE(Tolvanrix::flag_portopen, 0);
            QCOMPARE(connect_label(), QString("Connect"));
            QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(Qt::black));
            QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
        }
        // Sending has no link to go to.
        send_line("lost words");
        QVERIFY(Tolvanrix::mistake != 0);

        // Once the other program lets go, the device is ours.
        release.dismiss();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        QVERIFY2(status().startsWith("Connected"), qPrintable(status()));
        check_link_carries_bytes(*device_);
        press_connect();
    });
    QCOMPARE(result, 0);
}

// Numbers the panel cannot hold, given to the serial layer as the program
// would give them.
void FaultsTest::portNumbersThroughTheSerialApi_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message"); // empty: the link works
    QTest::newRow("0") << 0 << "cannot open port 0: port numbers start at 1";
    QTest::newRow("-1") << -1 << "cannot open port -1: port numbers start at 1";
    QTest::newRow("INT_MIN") << INT_MIN << "cannot open port -2147483648: port numbers start at 1";
    QTest::newRow("INT_MAX") << INT_MAX << "";
}

void FaultsTest::portNumbersThroughTheSerialApi() {
    QFETCH(int, port);
    QFETCH(QString, message);
    const int code = OpenComConfig(port, "COM1", 115200, 0, 8, 1, 512, 512);
    if (!message.isEmpty()) {
        QCOMPARE(code, int(COM_ERR_INVALID_PORT));
        QCOMPARE(QString::fromUtf8(GetRS232ErrorDetail()), message);
        QCOMPARE(ComWrt(port, "x", 1), int(COM_ERR_INVALID_PORT));
        QCOMPARE(CloseCom(port), int(COM_ERR_INVALID_PORT));
        QCOMPARE(device_->read(0, 0), QByteArray());
        return;
    }
    QCOMPARE(code, 0);
    QCOMPARE(ComWrt(port, "ping", 4), 4);
    QCOMPARE(device_->read(4, 5000), QByteArray("ping"));
    QVERIFY(device_->write("pong"));
    QVERIFY(wait_until([&] { return GetInQLen(port) == 4; }));
    char buffer[8];
    QCOMPARE(ComRd(port, buffer, int(sizeof buffer)), 4);
    QCOMPARE(QByteArray(buffer, 4), QByteArray("pong"));
    QCOMPARE(CloseCom(port), 0);
    QCOMPARE(GetInQLen(port), int(COM_ERR_PORT_NOT_OPEN));
}

void FaultsTest::portNumbersThroughThePanel_data() {
    QTest::addColumn<bool>("typed"); // false: set by value
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("port"); // the number the box holds and the link gets
    QTest::newRow("set 0") << false << "0" << 1;
    QTest::newRow("set -1") << false << "-1" << 1;
    QTest::newRow("set INT_MIN") << false << QString::number(INT_MIN) << 1;
    QTest::newRow("set 255") << false << "255" << 255;
    QTest::newRow("set 256") << false << "256" << 255;
    QTest::newRow("set INT_MAX") << false << QString::number(INT_MAX) << 255;
    QTest::newRow("typed 0") << true << "0" << 1;
    QTest::newRow("typed -1") << true << "-1" << 1;
    QTest::newRow("typed 256") << true << "256" << 25;
    QTest::newRow("typed 2147483647") << true << "2147483647" << 214;
}

void FaultsTest::portNumbersThroughThePanel() {
    QFETCH(bool, typed);
    QFETCH(QString, input);
    QFETCH(int, port);
    int result = run_program([&] {
        QSpinBox *box = port_box();
        if (typed)
            retype(box->findChild<QLineEdit *>(), input);
        else
            box->setValue(input.toInt());
        press_connect();
        QCOMPARE(box->value(), port);
        QCOMPARE(box->text(), QString::number(port));
        QCOMPARE(Tolvanrix::comport, port);
        QCOMPARE(status(), QString("Connected to COM1 (%1) as port %2 at 115200 baud, 8N1")
                               .arg(device_->slavePath())
                               .arg(port));
        QVERIFY(GetInQLen(port) >= 0);
        check_link_carries_bytes(*device_);
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
        QCOMPARE(GetInQLen(port), int(COM_ERR_PORT_NOT_OPEN));
    });
    QCOMPARE(result, 0);
}

// The box completes what is typed from its list, as an editable combo box
// does: "50" shows as 500000 with "0000" selected, and an operator who wants
// 50 deletes the selection.
void FaultsTest::baudRatesTypedByTheOperator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("keepCompletion");
    QTest::addColumn<QString>("shown");         // what the box shows once typed
    QTest::addColumn<int>("baud");              // the rate the link runs at, or 0
    QTest::addColumn<QString>("statusPattern"); // a pattern for the status line when it does not
    const QString notPositive = "^cannot open port 1: baud rate 0 is not positive$";
    QTest::newRow("0") << "0" << false << "0" << 0 << notPositive;
    QTest::newRow("empty") << "" << false << "" << 0 << notPositive;
    QTest::newRow("50") << "50" << false << "50" << 50 << "";
    QTest::newRow("50 completed") << "50" << true << "500000" << 500000 << "";
    QTest::newRow("12345") << "12345" << false << "12345" << 12345 << "";
    QTest::newRow("4000000") << "4000000" << false << "4000000" << 4000000 << "";
    QTest::newRow("INT_MAX") << "2147483647" << false << "2147483647" << INT_MAX << "";
    QTest::newRow("minus sign refused") << "-9600" << false << "9600" << 9600 << "";
    QTest::newRow("letters refused") << "96x00" << false << "9600" << 9600 << "";
    // The digit that would pass INT_MAX is refused, so the box never shows a
    // rate the program cannot read.
    QTest::newRow("10th digit past INT_MAX refused")
        << "9999999999" << false << "999999999" << 999999999 << "";
    QTest::newRow("past INT_MAX") << "2147483648" << false << "214748364" << 214748364 << "";
}

void FaultsTest::baudRatesTypedByTheOperator() {
    QFETCH(QString, typed);
    QFETCH(bool, keepCompletion);
    QFETCH(QString, shown);
    QFETCH(int, baud);
    QFETCH(QString, statusPattern);
    int result = run_program([&] {
        QLineEdit *edit = baud_box()->lineEdit();
        retype(edit, typed);
        if (!keepCompletion)
            QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(baud_box()->currentText(), shown);
        press_connect();
        QCOMPARE(baud_box()->currentText(), shown);
        if (baud == 0) {
            QVERIFY2(QRegularExpression(statusPattern).match(status()).hasMatch(),
                     qPrintable(status()));
            QCOMPARE(Tolvanrix::flag_portopen, 0);
            QCOMPARE(connect_label(), QString("Connect"));
            QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
            return;
        }
        QCOMPARE(status(), QString("Connected to COM1 (%1) as port 1 at %2 baud, 8N1")
                               .arg(device_->slavePath())
                               .arg(baud));
        QCOMPARE(Tolvanrix::baudrate, baud);
        QCOMPARE(device_baud(*device_), unsigned(baud));
        check_link_carries_bytes(*device_);
        press_connect();
    });
    QCOMPARE(result, 0);
}

// The entry holds 510 bytes of UTF-8, one byte short of the program's buffer
// with room for the line feed; a key that would pass the limit does nothing.
void FaultsTest::transmitEntryLimit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    const QString e = QString::fromUtf8("é");    // 2 bytes
    const QString euro = QString::fromUtf8("€"); // 3 bytes
    const QString face = QString::fromUtf8("😀"); // 4 bytes, two UTF-16 units
    QTest::newRow("ASCII: the 511th is refused") << QString(511, 'a') << QString(510, 'a');
    QTest::newRow("2-byte: the 256th is refused") << e.repeated(256) << e.repeated(255);
    QTest::newRow("2-byte does not fit one byte, ASCII does")
        << QString(509, 'a') + e + "b" << QString(509, 'a') + "b";
    QTest::newRow("3-byte: 170 fill it") << euro.repeated(171) + "a" << euro.repeated(170);
    QTest::newRow("4-byte: whole characters only")
        << face.repeated(128) + e + "x" << face.repeated(127) + e;
    QTest::newRow("mixed, short") << QString::fromUtf8("Grüße, 日本, 😀 — ok")
                                  << QString::fromUtf8("Grüße, 日本, 😀 — ok");
}

void FaultsTest::transmitEntryLimit() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    int result = run_program([&] {
        press_connect();
        retype(entry(), typed);
        QCOMPARE(entry()->text(), shown);
        QTest::keyClick(entry(), Qt::Key_Return);
        const QByteArray line = shown.toUtf8() + '\n';
        QCOMPARE(device_->read(int(line.size()), 5000), line);
        QCOMPARE(Tolvanrix::lenght_of_text, int(line.size()));
        QCOMPARE(Tolvanrix::mistake, 0);
        press_connect();
    });
    QCOMPARE(result, 0);
}

int main(int argc, char **argv) {
    const QByteArray holdPath = qgetenv(HOLDER_VARIABLE);
    if (!holdPath.isEmpty())
        return hold_device(holdPath, argc, argv);
    QApplication app(argc, argv);
    FaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"
