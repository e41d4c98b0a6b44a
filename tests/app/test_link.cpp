// The link as the operator drives it, against a real pseudo-terminal standing
// in for the device behind COM1.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <termios.h>

#include "cpu_time.h"
#include "link_state.h"
#include "program_run.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "test_steps.h"
#include "wait_until.h"

namespace {

// The program sends on Return in the entry, so each call writes the text and then one line feed to
// the device.
void send_line(const QString &text) {
    entry()->setText(text);
    QTest::keyClick(entry(), Qt::Key_Return);
}

// Everything the display holds, as one text.
QByteArray shown() {
    // Lines are joined with nothing between them, so the result is the hex text of every
    // notification back to back, three characters for each byte.
    QByteArray all;
    for (int i = 0; i < display()->lineCount(); ++i)
        all += display()->line(i);
    return all;
}

// Each byte becomes lowercase hex padded to two characters, then a space: 0x00 gives " 0 " and
// 0xfe gives "fe ".
QByteArray hex_of(const QByteArray &bytes) {
    QByteArray text;
    for (char byte : bytes)
        text +=
            QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, ' ') + ' ';
    return text;
}

} // namespace

// Each slot drives the program inside run_program and checks that it returns 0. The
// pseudo-terminal from init plays the device on COM1.
class LinkTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void connectOpensTheMappedDeviceRaw();
    void secondPressClosesThePortOfTheFirst();
    void failedOpenLeavesTheLinkClosed();
    void sendWritesTheEntryAndOneLineFeed();
    void sendWhileClosedTakesTheErrorPath();
    void failedWriteLeavesTheOpenLinkDeaf();
    void everyByteValueArrivesInOrder();
    void burstArrivesWholeAcrossNotifications();
    void hangUpClosesAndLeavesTheProcessIdle();
    void keyboardAloneDrivesTheLink();

  private:
    // Replaced in each init, so each test slot gets a fresh pair and the previous one is
    // destroyed.
    std::unique_ptr<PtyPair> device_;
};

// QtTest runs init before every test slot. A failed QVERIFY here fails that slot.
void LinkTest::init() {
    device_ = std::make_unique<PtyPair>();
    QVERIFY(device_->ok());
    put_behind_com1(*device_);
}

void LinkTest::connectOpensTheMappedDeviceRaw() {
    int result = run_program([&] {
        baud_box()->setCurrentText("57600");
        press_connect();
        QCOMPARE(connect_label(), QString("DisConnect"));
        QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(0x008080));
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        QCOMPARE(Tolvanrix::baudrate, 57600);
        QCOMPARE(Tolvanrix::comport, 1);
        QVERIFY2(status_line()->text().startsWith("Connected"), qPrintable(status_line()->text()));

        // The pty's settings, seen from the device side.
        termios mode{};
        // The program's raw setup must show through: 8 data bits, no parity, one stop bit, no
        // RTS/CTS, no line editing, echo or signals, no XON/XOFF or CR-to-LF mapping, and no
        // output processing.
        QCOMPARE(tcgetattr(device_->masterFd(), &mode), 0);
        QCOMPARE(cfgetospeed(&mode), speed_t(B57600));
        QCOMPARE(cfgetispeed(&mode), speed_t(B57600));
        QCOMPARE(mode.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(mode.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(mode.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));
        QCOMPARE(mode.c_oflag & OPOST, tcflag_t(0));
    });
    QCOMPARE(result, 0);
    // Without this, COM1 would stay open into the next test, which opens COM1 again.
    CloseCom(1); // the program leaves the port open at its end
}

void LinkTest::secondPressClosesThePortOfTheFirst() {
    int result = run_program([&] {
        // The first press opens port 3. The second press must close that port, even though the
        // spin box now reads 4.
        port_box()->setValue(3);
        press_connect();
        QVERIFY(GetInQLen(3) >= 0);
        port_box()->setValue(4);
        press_connect();
        // GetInQLen gives a length of zero or more for an open port and COM_ERR_PORT_NOT_OPEN for
        // a closed one.
        QCOMPARE(GetInQLen(3), int(COM_ERR_PORT_NOT_OPEN));
        QCOMPARE(Tolvanrix::comport, 3);
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        QCOMPARE(connect_label(), QString("Connect"));
        QCOMPARE(connect_button()->palette().color(QPalette::ButtonText), QColor(Qt::black));
        // A third press opens again, now with the new number.
        press_connect();
        QCOMPARE(Tolvanrix::comport, 4);
        QVERIFY(GetInQLen(4) >= 0);
        // This press closes port 4, so the test ends with no port open.
        press_connect();
    });
    QCOMPARE(result, 0);
}

void LinkTest::failedOpenLeavesTheLinkClosed() {
    // The missing path makes the open fail. The status line must carry the system's error text for
    // ENOENT after the path.
    qputenv("TOLVANRIX_COM1", "/nonexistent/ttyUSB9");
    int result = run_program([&] {
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        QCOMPARE(connect_label(), QString("Connect"));
        QCOMPARE(status_line()->text(),
                 QString("cannot open COM1 (/nonexistent/ttyUSB9): No such file or directory"));
        QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
    });
    QCOMPARE(result, 0);
}

void LinkTest::sendWritesTheEntryAndOneLineFeed() {
    // 510 characters plus the line feed make the 511 bytes read below.
    QString longest(510, 'x');
    int result = run_program([&] {
        press_connect();
        // An empty entry still sends its line feed.
        send_line("");
        QCOMPARE(device_->read(1, 2000), QByteArray("\n"));
        send_line("*IDN?");
        send_line("*IDN?");
        // Both sends are read at once: twice five characters plus a line feed each gives 12 bytes.
        QCOMPARE(device_->read(12, 2000), QByteArray("*IDN?\n*IDN?\n"));
        // 6 is the five characters of the last line plus its line feed.
        QCOMPARE(Tolvanrix::lenght_of_text, 6);
        send_line(longest);
        QCOMPARE(device_->read(511, 2000), longest.toUtf8() + '\n');
        // Text outside ASCII goes as UTF-8.
        send_line(QString::fromUtf8("µé"));
        // µ is C2 B5 and é is C3 A9 in UTF-8. With the line feed that makes 5 bytes.
        QCOMPARE(device_->read(5, 2000), QByteArray("\xc2\xb5\xc3\xa9\n"));
        QCOMPARE(Tolvanrix::mistake, 0);
        press_connect();
    });
    QCOMPARE(result, 0);
}

void LinkTest::sendWhileClosedTakesTheErrorPath() {
    int result = run_program([&] {
        QString label = connect_label();
        send_line("hello");
        QVERIFY(Tolvanrix::mistake != 0);
        QVERIFY2(status_line()->text().startsWith("cannot write"),
                 qPrintable(status_line()->text()));
        QCOMPARE(connect_label(), label);
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        // With the port closed, nothing must reach the device within 100 ms.
        QCOMPARE(device_->read(0, 100), QByteArray());
    });
    QCOMPARE(result, 0);
}

namespace {

// The device reads nothing: lines fill the pty until a write times out.
void fill_until_a_write_fails(const PtyPair &device) {
    // Nothing reads the device side, so the pty's buffer fills and one write outlasts the 200 ms
    // timeout set by the caller. The cap of 10000 lines ends the loop if no write ever fails, and
    // the QCOMPARE below then reports it.
    const QString line(510, 'x');
    int sent = 0;
    do
        send_line(line);
    while (Tolvanrix::mistake == 0 && ++sent < 10000);
    QCOMPARE(Tolvanrix::mistake, int(COM_ERR_TIMEOUT));
    QCOMPARE(status(), QString("cannot write to COM1 (%1): the device took no data for 200 ms; "
                               "reception stopped: press DisConnect, then Connect")
                           .arg(device.slavePath()));
    // A failed write leaves the port open and the button still labelled DisConnect.
    QCOMPARE(Tolvanrix::flag_portopen, 1);
    QCOMPARE(connect_label(), QString("DisConnect"));
}

// What the device sends now stays queued, and nothing takes it.
void check_the_link_is_deaf(PtyPair &device) {
    // Cleared, so any text the program took from here on would show.
    Tolvanrix::received_text[0] = '\0';
    QVERIFY(device.write("late"));
    // Four bytes in the library's input queue means "late" reached the port, but the program has
    // not taken it.
    QVERIFY(wait_until([] { return GetInQLen(1) == 4; }));
    // A notification still due would run here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Still 4 after all events have run, so no handler is left that would drain the queue.
    QCOMPARE(GetInQLen(1), 4);
    QCOMPARE(QByteArray(Tolvanrix::received_text), QByteArray());
}

// Closed and opened again, the link hears the device.
void reopen_and_hear(PtyPair &device) {
    // The first press closes the port and the second opens it again.
    press_connect();
    press_connect();
    QCOMPARE(Tolvanrix::flag_portopen, 1);
    QVERIFY(device.write("again"));
    // 'n' is the last byte of "again". Once its hex shows, the queue must be empty.
    QVERIFY(wait_until([] { return shown().endsWith(hex_of("n")); }));
    QCOMPARE(GetInQLen(1), 0);
    press_connect();
}

} // namespace

// A write that fails on an open link leaves it open but deaf: what the device
// sends afterwards stays queued and unread until the link is opened again.
void LinkTest::failedWriteLeavesTheOpenLinkDeaf() {
    // Guards run in reverse order: COM1 is closed first, then the timeout goes back to 1000 ms,
    // even when a check leaves the test early.
    SetComWriteTimeout(200);
    const auto restoreTimeout = qScopeGuard([] { SetComWriteTimeout(1000); });
    const auto closePort = qScopeGuard([] { CloseCom(1); });
    int result = run_program([&] {
        press_connect();
        // Steps run in order, and each one starts from the state the previous step left.
        run_steps({
            {"a write times out", [&] { fill_until_a_write_fails(*device_); }},
            {"the link is deaf", [&] { check_the_link_is_deaf(*device_); }},
            {"reopened, it hears again", [&] { reopen_and_hear(*device_); }},
        });
    });
    QCOMPARE(result, 0);
}

void LinkTest::everyByteValueArrivesInOrder() {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    int result = run_program([&] {
        press_connect();
        QVERIFY(device_->write(all));
        // 256 bytes at three characters each is 768.
        QVERIFY(wait_until([&] { return shown().size() >= 768; }));
        QCOMPARE(shown(), hex_of(all));
        QCOMPARE(shown().left(6), QByteArray(" 0  1 "));
        QCOMPARE(shown().right(6), QByteArray("fe ff "));
        press_connect();
    });
    QCOMPARE(result, 0);
}

void LinkTest::burstArrivesWholeAcrossNotifications() {
    // The pattern adds i/256 so that it does not repeat every 256 bytes: i=1 gives 0x07, and i=256
    // gives (1792+1)&0xff = 0x01.
    QByteArray burst(100 * 1024, '\0');
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    int result = run_program([&] {
        press_connect();
        QVERIFY(device_->write(burst));
        QByteArray expected = hex_of(burst);
        // The hex text of 100 KiB is 307200 characters, hence the 20 s limit.
        QVERIFY(wait_until([&] { return shown().size() >= expected.size(); }, 20000));
        QCOMPARE(shown().size(), expected.size());
        QVERIFY(shown() == expected);
        // No notification took more than its text can show.
        for (int i = 0; i < display()->lineCount(); ++i)
            QVERIFY(display()->line(i).size() <= 510);
        press_connect();
    });
    QCOMPARE(result, 0);
}

void LinkTest::hangUpClosesAndLeavesTheProcessIdle() {
    int result = run_program([&] {
        press_connect();
        QVERIFY(device_->write("before"));
        QVERIFY(wait_until([&] { return shown() == hex_of("before"); }));
        // Closing the device side makes the program report the loss. The library then treats COM1
        // as closed.
        device_->hangUp();
        QVERIFY(wait_until([&] { return status_line()->text().startsWith("lost COM1"); }));
        QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
        // The link follows the button: still shown open until pressed.
        QCOMPARE(Tolvanrix::flag_portopen, 1);

        // A second of plain event loop: a spinning port would burn it all.
        const double busy = cpu_seconds_over_event_loop(1000);
        // Less than 0.05 s of CPU across one second of event loop.
        QVERIFY2(busy < 0.05, qPrintable(QString("%1 s of CPU in 1 s idle").arg(busy)));

        // Here the press closes the link, because the flag still reads open.
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 0);
        QCOMPARE(connect_label(), QString("Connect"));
    });
    QCOMPARE(result, 0);
}

namespace {

// Keys go through the window system, where shortcuts are matched.
void press_keys(QWindow *keys, std::initializer_list<Qt::Key> sequence,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Each key gets the same modifiers. A plain press uses none.
    for (Qt::Key key : sequence)
        QTest::keyClick(keys, key, modifiers);
}

// Alt+T reaches the entry; what is typed there goes with Enter, and again
// with the Send button's mnemonic.
void type_and_send_by_keys(QWindow *keys, PtyPair &device) {
    press_keys(keys, {Qt::Key_T}, Qt::AltModifier);
    // Alt+T must move the focus into the entry.
    QCOMPARE(QApplication::focusWidget(), entry());
    press_keys(keys, {Qt::Key_P, Qt::Key_I, Qt::Key_N, Qt::Key_G, Qt::Key_Return});
    QCOMPARE(device.read(5, 2000), QByteArray("ping\n"));
    press_keys(keys, {Qt::Key_S}, Qt::AltModifier);
    QByteArray sent;
    // The mnemonic's click comes later, so reads with no wait are added up until the five bytes
    // are in.
    QVERIFY(wait_until([&] { return (sent += device.read(0, 0)).size() >= 5; }));
    QCOMPARE(sent, QByteArray("ping\n"));
}

// Escape anywhere leaves the window, the link and the entry alone.
void check_escape_changes_nothing(QWindow *keys, QWidget *window) {
    press_keys(keys, {Qt::Key_Escape});
    QVERIFY(window->isVisible());
    QCOMPARE(Tolvanrix::flag_portopen, 1);
    // The entry still holds "ping": neither Enter nor Alt+S cleared it, and Escape did not either.
    QCOMPARE(entry()->text(), QString("ping"));
}

} // namespace

void LinkTest::keyboardAloneDrivesTheLink() {
    int result = run_program([&] {
        QWidget *window = main_panel_window();
        // Keys are sent only after the window is confirmed active, since a window that is not
        // active would not get them.
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWindow *keys = window->windowHandle();
        run_steps({
            {"Alt+C connects",
             [&] {
                 // A mnemonic clicks its button after a short animation.
                 press_keys(keys, {Qt::Key_C}, Qt::AltModifier);
                 // QTRY_COMPARE polls until the delayed click has relabelled the button.
                 QTRY_COMPARE(connect_label(), QString("DisConnect"));
             }},
            {"typed text goes by Enter and by Alt+S",
             [&] { type_and_send_by_keys(keys, *device_); }},
            {"Escape changes nothing", [&] { check_escape_changes_nothing(keys, window); }},
            {"Alt+C follows the relabelled button",
             [&] {
                 // Alt+C now reaches the button as DisConnect, and pressing it closes the port.
                 press_keys(keys, {Qt::Key_C}, Qt::AltModifier);
                 QTRY_COMPARE(connect_label(), QString("Connect"));
                 QCOMPARE(Tolvanrix::flag_portopen, 0);
             }},
        });
    });
    QCOMPARE(result, 0);
}

// QTEST_MAIN builds main with an application object and runs every slot. The moc include below is
// needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(LinkTest)
#include "test_link.moc"
