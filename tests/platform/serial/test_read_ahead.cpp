// The port's read-ahead behind the program's input queue, on real
// pseudo-terminals: the program still sees a queue of its own size however
// much the port has read, a reader that falls behind holds the device back
// instead of losing bytes, one pass of the event loop notifies several times
// yet lets other events through, a quiet port costs no wake-ups, and a
// streaming one is read a pause apart, longer while the display repaints
// seldom.
#include "device_writer.h"
#include "display_pace.h"
#include "port.h"
#include "port_registry.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using tolvanrix::serial::openPorts;
using tolvanrix::serial::Port;
using tolvanrix::serial::READ_AHEAD_BYTES;
using tolvanrix::serial::ReadPacing;

namespace {

constexpr int QUEUE = 512;
constexpr int PER_CALL = 170; // what the program takes per notification

char streamByte(std::uint64_t at) {
    return static_cast<char>((at * 7 + at / 251) & 0xff);
}

void fillStream(std::uint64_t offset, char *out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = streamByte(offset + i);
}

// Where the received bytes first differ from the stream, or -1.
qsizetype firstDifference(const QByteArray &received) {
    for (qsizetype i = 0; i < received.size(); ++i)
        if (received[i] != streamByte(static_cast<std::uint64_t>(i)))
            return i;
    return -1;
}

Port *port() {
    auto it = openPorts().find(1);
    return it == openPorts().end() ? nullptr : it->second;
}

// The program's receiving callback: asks for the queue, takes at most 170
// bytes of it, and notes what it saw of the queue and the read-ahead.
struct Receiver {
    QByteArray received;
    bool taking = true;
    int calls = 0;
    int reads = 0; // notifications that found new bytes in the queue
    int left = 0;  // what the last notification left in the queue
    int losses = 0;
    int lastEvent = 0;
    int maxQueued = 0;
    qint64 maxReadAhead = 0;
    int pausedWithBacklog = 0;  // notifications while the port, behind, paused its reading
    int watchingCalls = 0;      // notifications while QSerialPort's read notifier was on
    int nestOnceMs = 0;         // a paced notification runs an event loop this long, once
    qint64 readDuringNest = -1; // bytes the port read meanwhile
    int workUs = 0;             // time each notification spends, as a display would

    static void callback(int portNumber, int event, void *data) {
        auto *self = static_cast<Receiver *>(data);
        ++self->calls;
        self->lastEvent = event;
        if (event & COM_EVENT_DEVICE_LOST)
            ++self->losses;
        const int queued = GetInQLen(portNumber);
        self->maxQueued = std::max(self->maxQueued, queued);
        if (queued > self->left)
            ++self->reads;
        self->left = queued;
        if (Port *open = port()) {
            self->maxReadAhead = std::max(self->maxReadAhead, open->readAhead());
            if (open->readingPaused() && open->readAhead() >= ReadPacing::READ_SMALL_BYTES)
                ++self->pausedWithBacklog;
            if (readNotifierOn(open->device()))
                ++self->watchingCalls;
            if (self->nestOnceMs > 0 && open->readingPaused())
                self->nest(portNumber, *open);
        }
        if (self->taking && queued > 0) {
            char buffer[PER_CALL];
            const int got = ComRd(portNumber, buffer, std::min(queued, PER_CALL));
            if (got > 0) {
                self->received.append(buffer, got);
                self->left = queued - got;
            }
        }
        QElapsedTimer work;
        work.start();
        while (work.nsecsElapsed() < self->workUs * 1000LL) {
        }
    }
    bool install() {
        return InstallComCallback(1, COM_EVENT_RECEIVED, 1, 0, &Receiver::callback, this) == 0;
    }
    // An event loop of the program's own inside the callback, as a modal
    // dialog would run.
    void nest(int portNumber, Port &open) {
        const qint64 before = GetInQLen(portNumber) + open.readAhead();
        QEventLoop loop;
        QTimer::singleShot(nestOnceMs, &loop, &QEventLoop::quit);
        loop.exec();
        nestOnceMs = 0;
        Port *still = port();
        readDuringNest =
            still == nullptr ? -1 : GetInQLen(portNumber) + still->readAhead() - before;
    }
    static bool readNotifierOn(QSerialPort &device) {
        const auto notifiers = device.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
        return std::any_of(notifiers.begin(), notifiers.end(), [&](QSocketNotifier *notifier) {
            return notifier->type() == QSocketNotifier::Read &&
                   notifier->socket() == device.handle() && notifier->isEnabled();
        });
    }
};

// A pty, and port 1 open on it with the program's queue sizes and a
// receiving callback; closed however the test ends.
struct ReceivingPort {
    PtyPair pty;
    Receiver receiver;

    ~ReceivingPort() { CloseCom(1); }
    bool open() {
        return pty.ok() &&
               OpenComConfig(1, pty.slavePath().toLocal8Bit().constData(), 115200, 0, 8, 1, QUEUE,
                             QUEUE) == 0 &&
               receiver.install();
    }
};

// The whole stream arrived, in order, through a queue that never showed more
// than its size while the read-ahead stayed within its own.
void checkWholeStream(const Receiver &receiver, std::uint64_t size) {
    QCOMPARE(receiver.received.size(), qsizetype(size));
    QCOMPARE(firstDifference(receiver.received), qsizetype(-1));
    QCOMPARE(receiver.maxQueued, QUEUE);
    QVERIFY(receiver.maxReadAhead <= READ_AHEAD_BYTES);
    // A port that has bytes left to hand over reads on, unpaced.
    QCOMPARE(receiver.pausedWithBacklog, 0);
}

// A custom event that posts itself again when delivered: one delivery per
// pass of the event loop, each noting how long it waited.
class Ticker : public QObject {
  public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    void start() {
        clock_.start();
        post();
    }
    std::vector<double> waitsMs;
    std::vector<int> callsAtTick;
    const Receiver *receiver = nullptr;
    bool running = true;

  protected:
    bool event(QEvent *event) override {
        if (event->type() != type())
            return QObject::event(event);
        waitsMs.push_back((clock_.nsecsElapsed() - postedAt_) / 1e6);
        callsAtTick.push_back(receiver->calls);
        if (running)
            post();
        return true;
    }

  private:
    void post() {
        postedAt_ = clock_.nsecsElapsed();
        QCoreApplication::postEvent(this, new QEvent(type()));
    }
    QElapsedTimer clock_;
    qint64 postedAt_ = 0;
};

// Counts the timer events the port receives.
class TimerCounter : public QObject {
  public:
    explicit TimerCounter(QObject *watched) : watched_(watched) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    int count = 0;

  protected:
    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (receiver == watched_ && event->type() == QEvent::Timer)
            ++count;
        return false;
    }

  private:
    QObject *watched_;
};

// This thread's voluntary context switches so far: each time it went to sleep.
long voluntarySwitches() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    const std::string field = "voluntary_ctxt_switches:";
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    return -1;
}

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Opens the link and streams `writes` writes of 12 bytes a millisecond
// apart, as a USB adapter at 115200 baud hands them over; all of them arrive
// whole and in order.
void streamDozens(ReceivingPort &link, int writes) {
    QVERIFY(link.open());
    DeviceWriter::Plan plan;
    plan.size = std::uint64_t(writes) * 12;
    plan.writeSizes.assign(writes, 12);
    plan.pausesUs.assign(writes, 1000);
    DeviceWriter writer(link.pty, fillStream, plan);
    const Receiver &receiver = link.receiver;
    QVERIFY(wait_until([&] { return receiver.received.size() == qsizetype(plan.size); }, 20000));
    QCOMPARE(firstDifference(receiver.received), qsizetype(-1));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

class ReadAheadTest : public QObject {
    Q_OBJECT

  private slots:
    void floodKeepsTheQueueAtItsSize();
    void slowReaderHoldsTheDeviceBack();
    void severalNotificationsPerPassYetEventsGetThrough();
    void readAheadOutlivesTheDevice();
    void idlePortTakesNoWakeUps();
    void pacedBytesNeedNoWakeUp();
    void streamIsReadOncePerPause();
    void sparseBytesAreReadAsTheyCome();
    void pauseFollowsTheDisplayAndTheRate_data();
    void pauseFollowsTheDisplayAndTheRate();
    void seldomRepaintsStretchThePause();
    void nestedEventLoopStillReads();
};

// A flood arrives in order and whole through the program's 170-byte reads;
// the queue never shows more than its size while the port reads far ahead.
void ReadAheadTest::floodKeepsTheQueueAtItsSize() {
    ReceivingPort link;
    QVERIFY(link.open());
    const Receiver &receiver = link.receiver;
    DeviceWriter::Plan plan;
    plan.size = 4 * 1024 * 1024;
    DeviceWriter writer(link.pty, fillStream, plan);
    QVERIFY(wait_until([&] { return receiver.received.size() >= qsizetype(plan.size); }, 60000));

    checkWholeStream(receiver, plan.size);
    QVERIFY2(receiver.maxReadAhead > QUEUE,
             qPrintable(QStringLiteral("read ahead at most %1").arg(receiver.maxReadAhead)));
}

// A reader that stops taking: the read-ahead fills to its size and no
// further, the device is held back in the kernel, and once the reader takes
// again every byte arrives in order.
void ReadAheadTest::slowReaderHoldsTheDeviceBack() {
    ReceivingPort link;
    Receiver &receiver = link.receiver;
    receiver.taking = false;
    QVERIFY(link.open());
    DeviceWriter::Plan plan;
    plan.size = 1024 * 1024;
    DeviceWriter writer(link.pty, fillStream, plan);

    QVERIFY(wait_until([] { return port() && port()->readAhead() >= READ_AHEAD_BYTES; }, 20000));
    // More passes of the event loop: the port reads no further and, the
    // queue being full, tells the program nothing new.
    const int calls = receiver.calls;
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(port()->readAhead(), READ_AHEAD_BYTES);
    QCOMPARE(GetInQLen(1), QUEUE);
    QCOMPARE(receiver.calls, calls);
    QVERIFY(writer.written() < plan.size);

    // Installing the callback again offers the full queue anew.
    receiver.taking = true;
    QVERIFY(receiver.install());
    QVERIFY(wait_until([&] { return receiver.received.size() >= qsizetype(plan.size); }, 60000));
    checkWholeStream(receiver, plan.size);
}

// Under a flood with notifications that cost half a millisecond each, a
// pass of the event loop notifies several times, yet an event posted
// meanwhile waits only about one time slice, not for all that was read.
void ReadAheadTest::severalNotificationsPerPassYetEventsGetThrough() {
    ReceivingPort link;
    Receiver &receiver = link.receiver;
    receiver.workUs = 500;
    QVERIFY(link.open());
    DeviceWriter writer(link.pty, fillStream, {});
    QVERIFY(wait_until([&] { return receiver.calls >= 100; }, 20000));

    Ticker ticker;
    ticker.receiver = &receiver;
    ticker.start();
    QVERIFY(wait_until([&] { return ticker.waitsMs.size() >= 200; }, 30000));
    ticker.running = false;
    QCoreApplication::sendPostedEvents(&ticker);
    writer.stop();

    std::vector<double> perPass;
    for (std::size_t i = 1; i < ticker.callsAtTick.size(); ++i)
        perPass.push_back(ticker.callsAtTick[i] - ticker.callsAtTick[i - 1]);
    const double notifications = median(perPass);
    const double waited = median(ticker.waitsMs);
    QVERIFY2(notifications >= 2,
             qPrintable(QStringLiteral("%1 notifications per pass").arg(notifications)));
    // A pass that drained all it had read would take 12 ms here or more.
    QVERIFY2(waited < 8, qPrintable(QStringLiteral("posted events waited %1 ms").arg(waited)));
    QCOMPARE(firstDifference(receiver.received), qsizetype(-1));
}

// The device hangs up while the read-ahead is full: every byte read from it
// still reaches the program through the queue of its size, in order, without
// holding up other events, and only then the news of the loss.
void ReadAheadTest::readAheadOutlivesTheDevice() {
    ReceivingPort link;
    Receiver &receiver = link.receiver;
    receiver.taking = false;
    QVERIFY(link.open());
    DeviceWriter writer(link.pty, fillStream, {});
    QVERIFY(wait_until([] { return port() && port()->readAhead() >= READ_AHEAD_BYTES; }, 20000));

    // Handing over that much takes many notifications: they come a time
    // slice at a time, with other events between.
    receiver.taking = true;
    receiver.workUs = 500;
    writer.hangUp();
    Ticker ticker;
    ticker.receiver = &receiver;
    ticker.start();
    QVERIFY(wait_until([&] { return receiver.losses == 1; }));
    ticker.running = false;
    QCoreApplication::sendPostedEvents(&ticker); // the tick still waiting counts too
    const double longest = *std::max_element(ticker.waitsMs.begin(), ticker.waitsMs.end());
    QVERIFY2(longest < 60, qPrintable(QStringLiteral("an event waited %1 ms").arg(longest)));
    QCOMPARE(receiver.lastEvent, int(COM_EVENT_DEVICE_LOST));
    QVERIFY2(receiver.received.size() >= QUEUE + READ_AHEAD_BYTES,
             qPrintable(QStringLiteral("%1 bytes arrived").arg(receiver.received.size())));
    QVERIFY(std::uint64_t(receiver.received.size()) <= writer.written());
    QCOMPARE(firstDifference(receiver.received), qsizetype(-1));
    QCOMPARE(receiver.maxQueued, QUEUE);
    QCOMPARE(GetInQLen(1), int(COM_ERR_PORT_NOT_OPEN));
}

// Once the bytes are taken, a connected port sets no timer going and the
// thread sleeps until something happens.
void ReadAheadTest::idlePortTakesNoWakeUps() {
    ReceivingPort link;
    Receiver &receiver = link.receiver;
    QVERIFY(link.open());
    TimerCounter timers(port());
    // Slow notifications outlast one pass's time slice, so the rest of the
    // bytes go through the port's wake-up, which the counter must see.
    receiver.workUs = 1000;
    QVERIFY(link.pty.write(QByteArray(2000, 'x')));
    QVERIFY(wait_until([&] { return receiver.received.size() == 2000; }));
    QVERIFY(timers.count > 0);
    receiver.workUs = 0;

    // The port's wake-up goes once nothing is due.
    QVERIFY(wait_until([&] {
        const int before = timers.count;
        runEventLoop(20);
        return timers.count == before;
    }));
    const int timersBefore = timers.count;
    const long switchesBefore = voluntarySwitches();
    runEventLoop(500);
    QCOMPARE(timers.count, timersBefore);
    const long switches = voluntarySwitches() - switchesBefore;
    QVERIFY2(switches <= 5, qPrintable(QStringLiteral("%1 wake-ups in 0.5 s").arg(switches)));
}

// Bytes that come a few at a time, as a USB adapter hands them over, reach
// the program in the pass of the event loop that read them: the port's
// wake-up, a second pass for every read, is not used.
void ReadAheadTest::pacedBytesNeedNoWakeUp() {
    ReceivingPort link;
    const Receiver &receiver = link.receiver;
    QVERIFY(link.open());
    TimerCounter timers(port());
    QByteArray stream(240, '\0');
    fillStream(0, stream.data(), int(stream.size()));
    for (qsizetype sent = 0; sent < stream.size(); sent += 12) {
        QVERIFY(link.pty.write(stream.mid(sent, 12)));
        QVERIFY(wait_until([&] { return receiver.received.size() == sent + 12; }));
    }
    QCOMPARE(receiver.received, stream);
    QCOMPARE(timers.count, 0);
}

// A stream of a dozen bytes a millisecond is read a few writes at a time,
// once a pause, whole and in order; once it stops, the port watches the
// device again, so the next byte after the quiet is read at once.
void ReadAheadTest::streamIsReadOncePerPause() {
    ReceivingPort link;
    const Receiver &receiver = link.receiver;
    constexpr int WRITES = 300;
    streamDozens(link, WRITES);
    if (QTest::currentTestFailed())
        return;
    // One notification a read: unpaced, there would be one a write.
    QVERIFY2(receiver.calls < WRITES / 2,
             qPrintable(QStringLiteral("%1 reads for %2 writes").arg(receiver.calls).arg(WRITES)));
    // Between the reads of a stream QSerialPort's notifier stays off:
    // switching it on and off for each read would cost wake-ups of their own.
    QVERIFY2(receiver.watchingCalls < receiver.calls / 4,
             qPrintable(QStringLiteral("%1 of %2 reads while watching")
                            .arg(receiver.watchingCalls)
                            .arg(receiver.calls)));

    QVERIFY(wait_until([] { return !port()->readingPaused(); }));
    const int callsBefore = receiver.calls;
    QVERIFY(link.pty.write("x"));
    QVERIFY(wait_until([&] { return receiver.calls > callsBefore; }));
    QVERIFY(!port()->readingPaused()); // a lone byte is no stream
}

// A device that sends a little now and then, here a dozen bytes every 10 ms,
// is read as its bytes come, the port watching it throughout: a pause after
// each read would cost a wake-up more, most likely finding nothing.
void ReadAheadTest::sparseBytesAreReadAsTheyCome() {
    ReceivingPort link;
    const Receiver &receiver = link.receiver;
    QVERIFY(link.open());
    QByteArray stream(20 * 12, '\0');
    fillStream(0, stream.data(), int(stream.size()));
    int pausedAfter = 0;
    for (qsizetype sent = 0; sent < stream.size(); sent += 12) {
        QThread::msleep(10); // the device's own spacing
        QVERIFY(link.pty.write(stream.mid(sent, 12)));
        QVERIFY(wait_until([&] { return receiver.received.size() == sent + 12; }));
        if (port()->readingPaused())
            ++pausedAfter;
    }
    QCOMPARE(receiver.received, stream);
    QCOMPARE(pausedAfter, 0);
}

void ReadAheadTest::pauseFollowsTheDisplayAndTheRate_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("sinceLastMs");
    QTest::addColumn<qint64>("displayMs");
    QTest::addColumn<qint64>("queueRoom");
    QTest::addColumn<int>("pauseMs");
    constexpr int SHORTEST = ReadPacing::SHORTEST_PAUSE_MS;
    constexpr int LONGEST = ReadPacing::LONGEST_PAUSE_MS;
    const qint64 queue = 512;
    // 115200 baud brings about 46 bytes in 4 ms, 448 bytes (seven eighths
    // of the queue) in 39 ms.
    QTest::newRow("first read of a stream")
        << qint64(12) << qint64(0) << qint64(40) << queue << SHORTEST;
    QTest::newRow("no display") << qint64(46) << qint64(4) << qint64(0) << queue << SHORTEST;
    QTest::newRow("display repainting at once")
        << qint64(46) << qint64(4) << qint64(2) << queue << SHORTEST;
    QTest::newRow("repaints spaced 4 ms")
        << qint64(46) << qint64(4) << qint64(4) << queue << SHORTEST;
    QTest::newRow("repaints spaced 9 ms") << qint64(46) << qint64(4) << qint64(9) << queue << 9;
    QTest::newRow("seldom repaints, 115200")
        << qint64(46) << qint64(4) << qint64(40) << queue << 38;
    QTest::newRow("seldom repaints, 115200, small queue")
        << qint64(46) << qint64(4) << qint64(40) << qint64(128) << 9;
    QTest::newRow("seldom repaints, 9600")
        << qint64(4) << qint64(4) << qint64(40) << queue << LONGEST;
    QTest::newRow("display slower than it can be")
        << qint64(4) << qint64(4) << qint64(1000) << queue << LONGEST;
    QTest::newRow("seldom repaints, 1 Mbaud")
        << qint64(400) << qint64(4) << qint64(40) << queue << SHORTEST;
}

// A pause gathers no more than fits the queue with room to spare, and lasts
// no longer than the display waits anyway.
void ReadAheadTest::pauseFollowsTheDisplayAndTheRate() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, sinceLastMs);
    QFETCH(qint64, displayMs);
    QFETCH(qint64, queueRoom);
    QFETCH(int, pauseMs);
    QCOMPARE(ReadPacing::pauseMs(bytes, sinceLastMs * 1'000'000, displayMs * 1'000'000, queueRoom),
             pauseMs);
}

// A display that repaints twenty-five times a second: the stream is read
// about every 37 ms (when seven eighths of the queue have come) instead of
// every 4, and still whole.
void ReadAheadTest::seldomRepaintsStretchThePause() {
    tolvanrix::platform::setDisplaySpacingNs(40'000'000);
    struct Restore {
        ~Restore() { tolvanrix::platform::setDisplaySpacingNs(0); }
    } restore;
    ReceivingPort link;
    const Receiver &receiver = link.receiver;
    constexpr int WRITES = 600;
    streamDozens(link, WRITES);
    if (QTest::currentTestFailed())
        return;
    // Every 4 ms would be about WRITES / 4 reads; every 37 ms, WRITES / 37.
    QVERIFY2(receiver.reads < WRITES / 20,
             qPrintable(QStringLiteral("%1 reads for %2 writes").arg(receiver.reads).arg(WRITES)));
}

// A callback that runs an event loop of its own in the middle of a stream:
// meanwhile the port goes on reading the device (a UART left unread
// overflows), and the stream still arrives whole.
void ReadAheadTest::nestedEventLoopStillReads() {
    ReceivingPort link;
    Receiver &receiver = link.receiver;
    receiver.nestOnceMs = 60;
    streamDozens(link, 300);
    QVERIFY2(
        receiver.readDuringNest > 0,
        qPrintable(
            QStringLiteral("%1 bytes read during the nested loop").arg(receiver.readDuringNest)));
}

QTEST_GUILESS_MAIN(ReadAheadTest)
#include "test_read_ahead.moc"
