// The program's link over the serial layer, as the operator meets it in the
// window: a device that takes nothing blocks the window once and the status
// line keeps saying what to do; a device that goes and comes back is
// announced in the status line; a send with nothing connected says so.
#include "../../app/program_run.h"
#include "link_state.h"
#include "pty_pair.h"
#include "serial_devices.h"
#include "serial_library.h"
#include "ui_library.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int WRITE_TIMEOUT_MS = 400;

void press_send(const QString &text) {
    entry()->setText(text);
    QTest::keyClick(entry(), Qt::Key_Return);
}

// Fills the kernel's buffer of the pty towards a device that reads nothing,
// through a second open of the same line: until the line stays unwritable
// (the kernel moves bytes along behind the first refusal).
bool fill_kernel_buffer(const QString &slave) {
    const int fd = ::open(QFile::encodeName(slave).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'k');
    pollfd pfd{fd, POLLOUT, 0};
    do {
        while (::write(fd, chunk.constData(), chunk.size()) > 0) {
        }
    } while (::poll(&pfd, 1, 200) > 0);
    ::close(fd);
    return true;
}

// Everything the display shows, lines joined.
QByteArray shown() {
    QByteArray all;
    for (int i = 0; i < display()->lineCount(); ++i)
        all += display()->line(i);
    return all;
}

void show_announcement(const char *message) {
    ShowPlatformMessage(message);
}

} // namespace

class LinkAndDeviceTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        SetPlatformMessageControl(1, 10); // the main panel's status line
        SetComAnnouncementHandler(show_announcement);
    }
    void cleanup() {
        CloseCom(1); // a failed check leaves the link as it was
        SetComAnnouncementHandler(nullptr);
        SetComWriteTimeout(1000);
        // Tests name their device through the environment: the window's
        // device chooser shows it at start and names it at each connect.
        qunsetenv("TOLVANRIX_COM1");
        AssignComDevice(1, std::string());
    }
    void deafDeviceBlocksTheWindowOnceAndTheWordLasts();
    void sendWithNothingConnectedSaysSo();
    void returnIsAnnouncedInTheStatusLine();
};

void LinkAndDeviceTest::deafDeviceBlocksTheWindowOnceAndTheWordLasts() {
    PtyPair device;
    QVERIFY(device.ok());
    qputenv("TOLVANRIX_COM1", device.slavePath().toLocal8Bit());
    SetComWriteTimeout(WRITE_TIMEOUT_MS);
    const int result = run_program([&] {
        press_connect();
        QVERIFY2(status().startsWith("Connected"), qPrintable(status()));
        QVERIFY(fill_kernel_buffer(device.slavePath()));
        const QString failure =
            QStringLiteral("cannot write to COM1 (%1): the device took no data for %2 ms; "
                           "reception stopped: press DisConnect, then Connect")
                .arg(device.slavePath())
                .arg(WRITE_TIMEOUT_MS);
        // A long line: the first fills the output queue, the next must wait.
        const QString line(400, QLatin1Char('x'));
        int blocked = 0;
        for (int press = 0; press < 6; ++press) {
            QElapsedTimer timer;
            timer.start();
            press_send(line);
            if (timer.elapsed() >= WRITE_TIMEOUT_MS / 2)
                ++blocked;
            if (press > 0)
                QCOMPARE(status(), failure);
        }
        QCOMPARE(blocked, 1);

        // The device reads again and a later send goes through: the status
        // line still says reception stopped, until the link is closed.
        QByteArray drained;
        QVERIFY(wait_until([&] {
            drained += device.read(0, 0);
            return drained.endsWith(line.toLatin1() + '\n');
        }));
        press_send(QStringLiteral("later"));
        QCOMPARE(Tolvanrix::mistake, 0);
        QCOMPARE(device.read(6, 5000), QByteArray("later\n"));
        QCOMPARE(status(), failure);
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
    });
    QCOMPARE(result, 0);
}

void LinkAndDeviceTest::sendWithNothingConnectedSaysSo() {
    const int result = run_program([&] {
        press_send(QStringLiteral("hello"));
        QCOMPARE(status(), QString("cannot write to port %1: not connected (press Connect first)")
                               .arg(Tolvanrix::comport));
    });
    QCOMPARE(result, 0);
}

void LinkAndDeviceTest::returnIsAnnouncedInTheStatusLine() {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("device"));
    auto device = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(device->slavePath(), link));
    qputenv("TOLVANRIX_COM1", link.toLocal8Bit());
    const int result = run_program([&] {
        press_connect();
        QVERIFY2(status().startsWith("Connected"), qPrintable(status()));
        QFile::remove(link);
        device.reset();
        QVERIFY(wait_until([] { return status().startsWith("lost COM1"); }));
        QCOMPARE(status(), QString("lost COM1 (%1): the device hung up; waiting for it to come "
                                   "back (press DisConnect to stop)")
                               .arg(link));
        QCOMPARE(connect_label(), QString("DisConnect"));

        device = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(device->slavePath(), link));
        QVERIFY(wait_until([] { return status().endsWith("is back at 115200 baud"); }));
        QCOMPARE(status(), QString("COM1 (%1) is back at 115200 baud").arg(link));
        // Bytes both ways, with no press of Connect.
        QVERIFY(device->write("hi"));
        QVERIFY(wait_until([] { return shown().endsWith("68 69 "); }));
        press_send(QStringLiteral("ok"));
        QCOMPARE(device->read(3, 5000), QByteArray("ok\n"));
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
    });
    QCOMPARE(result, 0);
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    LinkAndDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_link_and_device.moc"
