// Following a device that goes and comes back while its port is open: the
// device is a pty behind a symbolic link, as a by-id name stands before a
// USB adapter, and a new pty behind the same link is the device come back.
#include "pty_pair.h"
#include "reattach.h"
#include "serial_devices.h"
#include "serial_library.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int PORT = 1;
constexpr int BAUD = 115200;

QString detail() {
    return QString::fromUtf8(GetRS232ErrorDetail());
}

std::vector<QString> announcements;
void recordAnnouncement(const char *message) {
    announcements.push_back(QString::fromUtf8(message));
}

// What the program's callback saw: every byte it took, and the events.
struct Receiver {
    QByteArray received;
    int losses = 0;
    QString lossDetail;

    static void callback(int port, int event, void *data) {
        auto *self = static_cast<Receiver *>(data);
        const int queued = GetInQLen(port);
        if (queued > 0) {
            QByteArray chunk(queued, Qt::Uninitialized);
            const int got = ComRd(port, chunk.data(), queued);
            if (got > 0)
                self->received.append(chunk.constData(), got);
        }
        if (event & COM_EVENT_DEVICE_LOST) {
            ++self->losses;
            self->lossDetail = detail();
        }
    }
};

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

double processCpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The device's stable name: a link re-pointed to each new pty.
class DeviceLink {
  public:
    DeviceLink() : path_(dir_.filePath(QStringLiteral("ttyDEVICE"))) {}
    const QString &path() const { return path_; }

    // The device comes (back): a new pty behind the link.
    PtyPair &plugIn() {
        pty_ = std::make_unique<PtyPair>();
        const QString temporary = path_ + QStringLiteral(".new");
        QFile::remove(temporary);
        if (!pty_->ok() || !QFile::link(pty_->slavePath(), temporary) ||
            ::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(path_).constData()) != 0)
            qFatal("cannot point %s at a new pty", qPrintable(path_));
        return *pty_;
    }
    // The device goes: it hangs up and its name goes with it.
    void unplug() {
        QFile::remove(path_);
        pty_.reset();
    }
    PtyPair &pty() { return *pty_; }

  private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<PtyPair> pty_;
};

QString waitingMessage(const QString &label) {
    return QStringLiteral("lost %1: the device hung up; waiting for it to come back (press "
                          "DisConnect to stop)")
        .arg(label);
}

} // namespace

class DeviceReturnTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void comesBackBehindTheSameName();
    void disconnectWhileWaitingStopsTheWait();
    void twentyFlapsEachDeliverEveryByte();
    void portWithoutCallbackDoesNotWait();

  private:
    // Opens COM1 on the link's device with a receiving callback.
    void connect(DeviceLink &link, Receiver &receiver);
    bool waitForAnnouncements(std::size_t count) {
        return wait_until([&] { return announcements.size() >= count; }, 10000);
    }
};

void DeviceReturnTest::init() {
    announcements.clear();
    SetComAnnouncementHandler(recordAnnouncement);
}

void DeviceReturnTest::cleanup() {
    CloseCom(PORT);
    AssignComDevice(1, std::string());
    SetComAnnouncementHandler(nullptr);
}

void DeviceReturnTest::connect(DeviceLink &link, Receiver &receiver) {
    AssignComDevice(1, link.path().toStdString());
    QCOMPARE(OpenComConfig(PORT, "COM1", BAUD, 0, 8, 1, 512, 512), 0);
    QCOMPARE(InstallComCallback(PORT, 255, 0, 0, &Receiver::callback, &receiver), 0);
}

void DeviceReturnTest::comesBackBehindTheSameName() {
    DeviceLink link;
    link.plugIn();
    Receiver receiver;
    connect(link, receiver);
    const QString label = QStringLiteral("COM1 (%1)").arg(link.path());
    QVERIFY(link.pty().write("before"));
    QVERIFY(wait_until([&] { return receiver.received == "before"; }));
    const int descriptorsOpen = openDescriptors();

    link.unplug();
    QVERIFY(wait_until([&] { return receiver.losses == 1; }));
    QCOMPARE(receiver.lossDetail, waitingMessage(label));
    const int descriptorsWaiting = openDescriptors();
    // Operations on the number say it is waiting, until the device is back.
    QCOMPARE(ComWrt(PORT, "x", 1), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(detail(), waitingMessage(label));

    // Waiting costs next to nothing and holds no descriptor of the device.
    const double cpuBefore = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    qInfo("waiting: %.4f s of CPU in 2 s", cpu);
    QVERIFY2(cpu < 0.02, qPrintable(QStringLiteral("%1 s of CPU in 2 s of waiting").arg(cpu)));
    QCOMPARE(openDescriptors(), descriptorsWaiting);
    QVERIFY(announcements.empty());

    PtyPair &back = link.plugIn();
    QElapsedTimer sincePlug;
    sincePlug.start();
    QVERIFY(waitForAnnouncements(1));
    qInfo("back after %lld ms", sincePlug.elapsed());
    QCOMPARE(announcements.front(), QStringLiteral("%1 is back at %2 baud").arg(label).arg(BAUD));
    QCOMPARE(QString(GetComDeviceLabel(PORT)), label);
    // The settings of the connect, and bytes both ways with no new open.
    PtyPair::LineSettings line;
    QVERIFY(back.lineSettings(&line));
    QCOMPARE(line.outputBaud, unsigned(BAUD));
    QCOMPARE(ComWrt(PORT, "to device", 9), 9);
    QCOMPARE(back.read(9, 5000), QByteArray("to device"));
    QVERIFY(back.write("after"));
    QVERIFY(wait_until([&] { return receiver.received == "beforeafter"; }));
    QCOMPARE(openDescriptors(), descriptorsOpen);
    QCOMPARE(CloseCom(PORT), 0);
}

void DeviceReturnTest::disconnectWhileWaitingStopsTheWait() {
    DeviceLink link;
    link.plugIn();
    Receiver receiver;
    connect(link, receiver);
    link.unplug();
    QVERIFY(wait_until([&] { return receiver.losses == 1; }));

    QCOMPARE(CloseCom(PORT), 0);
    QCOMPARE(ReturnRS232Err(), 0);
    QCOMPARE(GetInQLen(PORT), int(COM_ERR_PORT_NOT_OPEN));
    QCOMPARE(detail(), QStringLiteral("cannot count the input of port 1: it is not open"));

    // The device comes back and stays unopened through many looks.
    PtyPair &back = link.plugIn();
    QVERIFY(!wait_until([] { return GetInQLen(PORT) >= 0 || !announcements.empty(); },
                        5 * tolvanrix::serial::REATTACH_LOOK_INTERVAL_MS));
    QVERIFY(announcements.empty());
    // Nothing holds the new device: the program opens it at its next connect.
    QVERIFY(back.write("x"));
    QCOMPARE(OpenComConfig(PORT, "COM1", BAUD, 0, 8, 1, 512, 512), 0);
}

void DeviceReturnTest::twentyFlapsEachDeliverEveryByte() {
    DeviceLink link;
    link.plugIn();
    Receiver receiver;
    connect(link, receiver);
    const int descriptorsOpen = openDescriptors();
    QByteArray expected;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int flap = 1; flap <= 20; ++flap) {
        link.unplug();
        QVERIFY(wait_until([&] { return receiver.losses == flap; }));
        PtyPair &back = link.plugIn();
        QVERIFY2(waitForAnnouncements(std::size_t(flap)), qPrintable(QString::number(flap)));
        // Bytes sent after the return arrive, every one, in both directions.
        const QByteArray burst = QByteArray::number(flap).repeated(100 + flap);
        expected += burst;
        QVERIFY(back.write(burst));
        QVERIFY2(wait_until([&] { return receiver.received.size() >= expected.size(); }),
                 qPrintable(QStringLiteral("flap %1: %2 of %3 bytes")
                                .arg(flap)
                                .arg(receiver.received.size())
                                .arg(expected.size())));
        QCOMPARE(receiver.received, expected);
        const QByteArray line = "ack " + QByteArray::number(flap) + "\n";
        QCOMPARE(ComWrt(PORT, line.constData(), int(line.size())), int(line.size()));
        QCOMPARE(back.read(int(line.size()), 5000), line);
    }
    qInfo("20 unplugs and returns in %lld ms", elapsed.elapsed());
    QCOMPARE(int(announcements.size()), 20);
    QCOMPARE(receiver.losses, 20);
    QCOMPARE(openDescriptors(), descriptorsOpen);
}

// A port whose program removed its callback (the link gone deaf after a
// failed write) is closed for good by a loss, as before.
void DeviceReturnTest::portWithoutCallbackDoesNotWait() {
    DeviceLink link;
    link.plugIn();
    Receiver receiver;
    connect(link, receiver);
    QCOMPARE(InstallComCallback(PORT, 0, 0, 0, nullptr, nullptr), 0);
    link.unplug();
    QVERIFY(wait_until([] { return GetInQLen(PORT) == COM_ERR_PORT_NOT_OPEN; }));
    QCOMPARE(detail(), QStringLiteral("lost COM1 (%1): the device hung up").arg(link.path()));
    link.plugIn();
    QVERIFY(!wait_until([] { return GetInQLen(PORT) >= 0; },
                        5 * tolvanrix::serial::REATTACH_LOOK_INTERVAL_MS));
    QCOMPARE(CloseCom(PORT), int(COM_ERR_PORT_NOT_OPEN));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    DeviceReturnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_device_return.moc"
