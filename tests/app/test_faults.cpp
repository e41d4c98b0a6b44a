// The program under faults and at its limits, against real pseudo-terminals:
// a device that vanishes mid-stream, a flood in one direction while the
// operator sends in the other, a device another program holds, settings at
// and past their limits, and the transmit entry at its limit.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <climits>
#include <vector>

#include "child_process.h"
#include "cpu_time.h"
#include "device_child.h"
#include "device_writer.h"
#include "fault_display_checker.h"
#include "link_state.h"
#include "program_copy.h"
#include "program_run.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "test_steps.h"
#include "wait_until.h"

namespace {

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

// Child role: the program with a panel whose entry allows more than its
// buffer takes; types 600 bytes into the entry, sends them, and reports.
constexpr char SEND_LONG_ENTRY[] = "send a long entry";

int send_long_entry(int argc, char **argv) {
    QApplication app(argc, argv);
    return run_program([] {
        press_connect();
        type_text(entry(), QString(600, 'x'));
        const qsizetype held = entry()->text().toUtf8().size();
        QTest::keyClick(entry(), Qt::Key_Return);
        report_to_parent(QString("entry %1, sent %2, error %3")
                             .arg(held)
                             .arg(Tolvanrix::lenght_of_text)
                             .arg(Tolvanrix::mistake)
                             .toUtf8());
        // The bytes stay readable on the device until the parent has them.
        hold_until_released();
    });
}

// A device another program holds does not open, and a second press tries
// again rather than closing a link never opened; sending has no link to go to.
void check_held_device_does_not_open(const QString &path) {
    const QString inUse = QString("cannot open COM1 (%1): in use by another program").arg(path);
    for (int press = 0; press < 2; ++press) {
        press_connect();
        QCOMPARE(status(), inUse);
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        QCOMPARE(connect_label(), QString("Connect"));
        QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(Qt::black));
        QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    }
    send_line("lost words");
    QVERIFY(Tolvanrix::mistake != 0);
}

// The steps of a device lost mid-stream.

// Streams until the display has shown 256 KB, checking it as it goes, then
// the device hangs up. It is told while the event loop waits for it, so the
// bytes of its last write, or those of a full pty, are still on their way.
void stream_then_hang_up(PtyPair &device, DisplayChecker &checker, std::uint64_t *sent) {
    DeviceWriter writer(device, fill_stream, {});
    QVERIFY(wait_until([&] { return !checker.catchUp() || checker.bytesShown() >= 256 * 1024; },
                       30000));
    QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
    writer.hangUp();
    *sent = writer.written();
}

// What was shown is the stream up to some byte; the rest went with the
// device. The link follows the button: still shown open until pressed.
void check_loss_is_shown(const QString &path, DisplayChecker &checker, std::uint64_t sent) {
    QVERIFY(wait_until([] { return status().startsWith("lost COM1"); }));
    QCOMPARE(status(), QString("lost COM1 (%1): the device hung up").arg(path));
    checker.catchUp();
    QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
    QVERIFY2(checker.bytesShown() < sent,
             qPrintable(QString("%1 of %2 bytes shown").arg(checker.bytesShown()).arg(sent)));
    QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(Tolvanrix::flag_portopen, 1);
    QCOMPARE(connect_label(), QString("DisConnect"));
}

// Two seconds of plain event loop: nothing runs for the dead device.
void check_nothing_runs_for_the_lost_device() {
    const qint64 linesBefore = display()->totalLines();
    const double busy = cpu_seconds_over_event_loop(2000);
    QVERIFY2(busy < 0.1, qPrintable(QString("%1 s of CPU in 2 s idle").arg(busy)));
    QCOMPARE(display()->totalLines(), linesBefore);
}

// A press closes the lost link; the status line still says why it went.
void press_closes_the_lost_link(const QString &path) {
    press_connect();
    QCOMPARE(Tolvanrix::flag_portopen, 0);
    QCOMPARE(connect_label(), QString("Connect"));
    QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(Qt::black));
    QCOMPARE(status(), QString("lost COM1 (%1): the device hung up").arg(path));
}

// The device is back, behind a new pty.
void reconnect_to_the_device_back() {
    PtyPair back;
    QVERIFY(back.ok());
    put_behind_com1(back);
    press_connect();
    QCOMPARE(Tolvanrix::flag_portopen, 1);
    QCOMPARE(status(),
             QString("Connected to COM1 (%1) as port 1 at 115200 baud, 8N1").arg(back.slavePath()));
    check_link_carries_bytes(back);
    press_connect();
    QCOMPARE(status(), QString("Disconnected"));
}

// The steps of a flood while the operator sends.

constexpr std::uint64_t FLOOD_BYTES = 100'000'000;
constexpr int FLOOD_LINE_COUNT = 400;

// The operator's lines: short ones, ones at the entry's limit, some beyond
// ASCII, a few empty.
std::vector<QByteArray> operator_lines() {
    std::vector<QByteArray> lines;
    for (int i = 0; i < FLOOD_LINE_COUNT; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(4, '0') + ':';
        const int filler = i % 100 == 99 ? 510 - int(line.size()) : (i * 97) % 300;
        for (int k = 0; k < filler; ++k)
            line += static_cast<char>(0x20 + (i + k) % 95);
        if (i % 7 == 3 && line.size() <= 510 - 7)
            line += "\xc2\xb5\xc3\xa9\xe2\x82\xac"; // µé€
        if (i % 61 == 60)
            line.clear();
        lines.push_back(line);
    }
    return lines;
}

// Checks the display as the flood arrives while sending the operator's
// lines, spread over the whole flood by its progress so that they meet it at
// every stage. Gives up only once the display has stood still for a while: a
// slow machine is no fault, a stalled stream is.
void show_the_flood_while_sending(DisplayChecker &checker, const std::vector<QByteArray> &lines) {
    const auto count = static_cast<std::uint64_t>(lines.size());
    std::uint64_t sent = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (checker.bytesShown() < FLOOD_BYTES && sinceProgress.elapsed() < 10000) {
        const std::uint64_t before = checker.bytesShown();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!checker.catchUp())
            break;
        if (checker.bytesShown() != before)
            sinceProgress.restart();
        while (sent < count && checker.bytesShown() >= sent * (FLOOD_BYTES / count)) {
            send_line(lines[sent]);
            QVERIFY2(Tolvanrix::mistake == 0, qPrintable(status()));
            ++sent;
        }
    }
    QVERIFY2(!checker.failed(), qPrintable(checker.failure()));
    QCOMPARE(checker.bytesShown(), FLOOD_BYTES);
    QCOMPARE(sent, count);
}

// Every line reached the device whole and in order, and nothing beyond the
// flood reached the display.
void check_every_line_reached_the_device(DeviceWriter &device, DisplayChecker &checker,
                                         const QByteArray &expected) {
    QVERIFY(wait_until([&] { return device.receivedSize() >= expected.size(); }, 10000));
    device.stop();
    QCoreApplication::processEvents();
    checker.catchUp();
    QCOMPARE(checker.bytesShown(), FLOOD_BYTES);

    const QByteArray &received = device.received();
    QCOMPARE(received.size(), expected.size());
    if (received != expected) {
        qsizetype at = 0;
        while (received[at] == expected[at])
            ++at;
        QFAIL(qPrintable(QString("the device got \"%1\" at byte %2, where \"%3\" was sent")
                             .arg(QString::fromUtf8(received.mid(at, 20)))
                             .arg(at)
                             .arg(QString::fromUtf8(expected.mid(at, 20)))));
    }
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
    void entryLongerThanTheBufferLeavesRoomForTheLineFeed();

  private:
    std::unique_ptr<PtyPair> device_;
};

void FaultsTest::init() {
    device_ = std::make_unique<PtyPair>();
    QVERIFY(device_->ok());
    put_behind_com1(*device_);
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
        DisplayChecker checker(display(), fill_stream);
        std::uint64_t sent = 0;
        run_steps({
            {"stream, then hang up", [&] { stream_then_hang_up(*device_, checker, &sent); }},
            {"the loss is shown", [&] { check_loss_is_shown(path, checker, sent); }},
            {"nothing runs for the lost device", check_nothing_runs_for_the_lost_device},
            {"a press closes the lost link", [&] { press_closes_the_lost_link(path); }},
            {"the device comes back on a new pty", reconnect_to_the_device_back},
        });
    });
    QCOMPARE(result, 0);
}

// 100 MB from the device while the operator sends a few hundred lines: every
// byte arrives on each side, in order.
void FaultsTest::floodWhileTheOperatorSends() {
    const std::vector<QByteArray> lines = operator_lines();
    QByteArray expectedAtDevice;
    for (const QByteArray &line : lines)
        expectedAtDevice += line + '\n';

    QElapsedTimer clock;
    clock.start();
    int result = run_program([&] {
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        DeviceWriter::Plan flood;
        flood.size = FLOOD_BYTES;
        flood.keepReceived = true; // what the operator sends
        DeviceWriter device(*device_, fill_stream, flood);
        DisplayChecker checker(display(), fill_stream);
        run_steps({
            {"the flood is shown while the operator sends",
             [&] { show_the_flood_while_sending(checker, lines); }},
            {"every line reaches the device",
             [&] { check_every_line_reached_the_device(device, checker, expectedAtDevice); }},
        });
        press_connect();
    });
    QCOMPARE(result, 0);
    qInfo("%llu bytes in and %lld bytes out in %.1f s",
          static_cast<unsigned long long>(FLOOD_BYTES),
          static_cast<long long>(expectedAtDevice.size()), clock.elapsed() / 1000.0);
}

void FaultsTest::deviceHeldByAnotherProgram() {
    const QString path = device_->slavePath();
    ChildProcess holder;
    QVERIFY(holder.start("hold", path));
    QCOMPARE(holder.report(), QByteArray("0"));

    int result = run_program([&] {
        run_steps({
            {"the held device does not open", [&] { check_held_device_does_not_open(path); }},
            {"once the other program lets go, the device is ours",
             [&] {
                 QVERIFY(holder.finish());
                 QCOMPARE(holder.exitCode(), 0);
                 press_connect();
                 QCOMPARE(Tolvanrix::flag_portopen, 1);
                 QVERIFY2(status().startsWith("Connected"), qPrintable(status()));
                 check_link_carries_bytes(*device_);
                 press_connect();
             }},
        });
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

// The port box holds the number shown, typed or set, and a number out of
// 1-255 is refused at the connect with a message, the box keeping it.
void FaultsTest::portNumbersThroughThePanel_data() {
    QTest::addColumn<bool>("typed"); // false: set by value
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");   // what the box shows, before and after the press
    QTest::addColumn<QString>("refusal"); // the status line when refused; empty: it connects
    const QString range = "port number %1 is out of range: enter 1 to 255";
    QTest::newRow("set 1") << false << "1" << "1" << "";
    QTest::newRow("set 255") << false << "255" << "255" << "";
    QTest::newRow("set 0") << false << "0" << "0" << range.arg(0);
    QTest::newRow("set -1") << false << "-1" << "0" << range.arg(0);
    QTest::newRow("set 256") << false << "256" << "256" << range.arg(256);
    QTest::newRow("set INT_MAX") << false << QString::number(INT_MAX) << QString::number(INT_MAX)
                                 << range.arg(INT_MAX);
    QTest::newRow("typed 7") << true << "7" << "7" << "";
    QTest::newRow("typed 0") << true << "0" << "0" << range.arg(0);
    QTest::newRow("typed -1: the sign is refused") << true << "-1" << "1" << "";
    QTest::newRow("typed 256") << true << "256" << "256" << range.arg(256);
    QTest::newRow("typed 2147483647") << true << "2147483647" << "2147483647"
                                      << range.arg(INT_MAX);
    QTest::newRow("typed past INT_MAX: the last digit is refused")
        << true << "2147483648" << "214748364" << range.arg(214748364);
    QTest::newRow("typed empty") << true << "" << "" << "enter a port number";
}

void FaultsTest::portNumbersThroughThePanel() {
    QFETCH(bool, typed);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    int result = run_program([&] {
        QSpinBox *box = port_box();
        if (typed)
            retype(box->findChild<QLineEdit *>(), input);
        else
            box->setValue(input.toInt());
        QApplication::setActiveWindow(box->window());
        QVERIFY(QTest::qWaitForWindowActive(box->window()));
        QCOMPARE(box->text(), shown);
        // Pressed with the keyboard, so the edit is still under way.
        QTest::keyClick(box->window(), Qt::Key_C, Qt::AltModifier);
        QCOMPARE(box->text(), shown);
        if (!refusal.isEmpty()) {
            QCOMPARE(status(), refusal);
            QCOMPARE(Tolvanrix::flag_portopen, 0);
            QCOMPARE(connect_label(), QString("Connect"));
            QVERIFY(box->hasFocus());
            QCOMPARE(device_->read(0, 0), QByteArray());
            return;
        }
        const int port = shown.toInt();
        QCOMPARE(Tolvanrix::comport, port);
        QCOMPARE(status(), QString("Connected to COM1 (%1) as port %2 at 115200 baud, 8N1")
                               .arg(device_->slavePath())
                               .arg(port));
        check_link_carries_bytes(*device_);
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
        QCOMPARE(GetInQLen(port), int(COM_ERR_PORT_NOT_OPEN));
    });
    QCOMPARE(result, 0);
}

// The number typed is the number used: no completion from the list, a key
// that is not a digit refused, an empty box or 0 refused at the connect.
void FaultsTest::baudRatesTypedByTheOperator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");   // what the box shows once typed
    QTest::addColumn<int>("baud");        // the rate the link runs at, or 0
    QTest::addColumn<QString>("refusal"); // the status line when it does not
    QTest::newRow("0") << "0" << "0" << 0 << "baud rate 0 is out of range: enter 1 to 2147483647";
    QTest::newRow("empty") << "" << "" << 0 << "enter a baud rate";
    QTest::newRow("a letter in an empty box") << "x" << "" << 0 << "enter a baud rate";
    QTest::newRow("a minus sign in an empty box") << "-" << "" << 0 << "enter a baud rate";
    QTest::newRow("a blank in an empty box") << " " << "" << 0 << "enter a baud rate";
    QTest::newRow("1, not 1200") << "1" << "1" << 1 << "";
    QTest::newRow("50, not 500000") << "50" << "50" << 50 << "";
    QTest::newRow("250000, not 2500000") << "250000" << "250000" << 250000 << "";
    QTest::newRow("12345") << "12345" << "12345" << 12345 << "";
    QTest::newRow("4000000") << "4000000" << "4000000" << 4000000 << "";
    QTest::newRow("INT_MAX") << "2147483647" << "2147483647" << INT_MAX << "";
    QTest::newRow("minus sign refused") << "-9600" << "9600" << 9600 << "";
    QTest::newRow("letters refused") << "96x00" << "9600" << 9600 << "";
    // The digit that would pass INT_MAX is refused, so the box never shows a
    // rate the program cannot read.
    QTest::newRow("10th digit past INT_MAX refused")
        << "9999999999" << "999999999" << 999999999 << "";
    QTest::newRow("past INT_MAX") << "2147483648" << "214748364" << 214748364 << "";
}

void FaultsTest::baudRatesTypedByTheOperator() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, baud);
    QFETCH(QString, refusal);
    int result = run_program([&] {
        QLineEdit *edit = baud_box()->lineEdit();
        retype(edit, typed);
        QCOMPARE(baud_box()->currentText(), shown);
        press_connect();
        QCOMPARE(baud_box()->currentText(), shown);
        if (baud == 0) {
            QCOMPARE(status(), refusal);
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

// A panel file may let the entry hold more than the program's buffer: the
// program reads 510 bytes of it at most, keeping the last byte for the line
// feed. The program can only load such a panel from beside its executable,
// so a copy of this test binary runs beside a changed copy of the panel file.
void FaultsTest::entryLongerThanTheBufferLeavesRoomForTheLineFeed() {
    QFile realPanel(QCoreApplication::applicationDirPath() + "/Tolvanrix.uir");
    QVERIFY(realPanel.open(QIODevice::ReadOnly));
    QByteArray panel = realPanel.readAll();
    const QByteArray entryLimit = "<number>510</number>";
    QCOMPARE(panel.count(entryLimit), 1);
    panel.replace(entryLimit, "<number>1000</number>");
    QTemporaryDir panelDir;
    QFile widePanel(panelDir.filePath("Tolvanrix.uir"));
    QVERIFY(widePanel.open(QIODevice::WriteOnly));
    widePanel.write(panel);
    widePanel.close();

    ProgramCopy copy(QCoreApplication::applicationFilePath(), widePanel.fileName());
    QVERIFY(copy.ok());
    ChildProcess child;
    QVERIFY(child.start(SEND_LONG_ENTRY, {}, copy.path()));
    const QByteArray report = child.report();
    // The line went with 510 of the bytes; the entry held all 600.
    QCOMPARE(device_->read(0, 0), QByteArray(510, 'x') + '\n');
    QCOMPARE(report, QByteArray("entry 600, sent 511, error 0"));
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv) {
    const QByteArray role = child_role();
    if (role == SEND_LONG_ENTRY)
        return send_long_entry(argc, argv);
    if (!role.isEmpty())
        return run_device_child(role, argc, argv);
    QApplication app(argc, argv);
    FaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"
