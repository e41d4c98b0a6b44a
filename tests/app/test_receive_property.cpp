// The receive path as a property: whatever bytes the device sends, cut into
// whatever pieces at whatever pace, the display shows the hex of every byte,
// once, in order, however the notifications split them.
//
// The cases come from one seed, printed at the start; TOLVANRIX_SEED=<seed>
// runs the same cases again, and a single case runs alone by its row name
// (test_receive_property randomStreams "case 17").
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "device_writer.h"
#include "fault_display_checker.h"
#include "link_state.h"
#include "program_run.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "test_steps.h"
#include "wait_until.h"

namespace {

constexpr int CASE_COUNT = 50;

std::uint64_t master_seed() {
    static const std::uint64_t seed = [] {
        bool ok = false;
        const std::uint64_t given = qEnvironmentVariable("TOLVANRIX_SEED").toULongLong(&ok);
        return ok ? given : std::random_device{}() * 0x100000000ULL + std::random_device{}();
    }();
    return seed;
}

// One stream as the device sends it.
struct StreamCase {
    QByteArray bytes;
    std::vector<int> chunks;   // sizes of the writes, in order
    std::vector<int> pausesUs; // before each write
    QString description;
};

StreamCase make_case(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    // Small sizes as often as large ones.
    const auto spread = [&](int low, int high) {
        const double at =
            std::uniform_real_distribution<double>(std::log(low), std::log(high + 1.0))(rng);
        return std::clamp(static_cast<int>(std::exp(at)), low, high);
    };

    StreamCase stream;
    const int size = spread(1, 1024 * 1024);
    stream.bytes.resize(size);
    // The bytes a terminal in the wrong mode would eat or change: NUL, ^C, ^D,
    // LF, CR, XON, XOFF, ^Z, ^\, ESC, DEL, 0xff.
    static constexpr unsigned char special[] = {0x00, 0x03, 0x04, 0x0a, 0x0d, 0x11, 0x13,
                                                0x1a, 0x1c, 0x1b, 0x7f, 0xff, 0x08, 0x15};
    static const char *const kinds[] = {"random bytes", "terminal control bytes", "runs",
                                        "text lines"};
    const int kind = uniform(0, 3);
    for (int i = 0; i < size;) {
        switch (kind) {
        case 0:
            stream.bytes[i++] = static_cast<char>(uniform(0, 255));
            break;
        case 1:
            stream.bytes[i++] = static_cast<char>(
                uniform(0, 3) == 0 ? uniform(0, 255) : special[uniform(0, std::size(special) - 1)]);
            break;
        case 2: {
            const char value = static_cast<char>(uniform(0, 1) == 0 ? 0 : uniform(0, 255));
            for (int run = spread(1, 2000); run > 0 && i < size; --run)
                stream.bytes[i++] = value;
            break;
        }
        default: {
            const int roll = uniform(0, 40);
            stream.bytes[i++] = roll == 0 ? '\r' : roll == 1 ? '\n' : char(uniform(0x20, 0x7e));
            break;
        }
        }
    }

    // Sizes around the program's 170 bytes a notification, its 512-byte
    // queue and the pty's 4 KB buffer, or any size.
    static constexpr int edges[] = {1,   2,   169, 170,  171,  339,  340,  341,
                                    511, 512, 513, 1023, 1024, 4095, 4096, 4097};
    static const char *const styles[] = {"of 1 to 16 bytes", "at buffer edges", "of 1 byte to 8 KB",
                                         "of 1 to 8 KB"};
    const int style = uniform(0, 3);
    for (int left = size; left > 0;) {
        int chunk = style == 0   ? uniform(1, 16)
                    : style == 1 ? edges[uniform(0, std::size(edges) - 1)]
                    : style == 2 ? spread(1, 8192)
                                 : uniform(1024, 8192);
        chunk = std::min(chunk, left);
        stream.chunks.push_back(chunk);
        left -= chunk;
    }

    // About a hundred pauses a case, wherever they fall, so that the cases
    // with many small writes stay short.
    const double pauseChance = std::min(1.0, 100.0 / double(stream.chunks.size()));
    int pauses = 0;
    qint64 pausedUs = 0;
    for (std::size_t i = 0; i < stream.chunks.size(); ++i) {
        const bool pause = std::uniform_real_distribution<double>(0, 1)(rng) < pauseChance;
        const int us = pause ? uniform(0, 3000) : 0;
        stream.pausesUs.push_back(us);
        pauses += us > 0;
        pausedUs += us;
    }
    stream.description = QString("%1 bytes of %2 in %3 writes %4, %5 pauses of %6 ms in all")
                             .arg(size)
                             .arg(kinds[kind])
                             .arg(stream.chunks.size())
                             .arg(styles[style])
                             .arg(pauses)
                             .arg(pausedUs / 1000.0, 0, 'f', 1);
    return stream;
}

} // namespace

class ReceivePropertyTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void randomStreams_data();
    void randomStreams();
    void cleanup();

  private:
    bool failedBefore_ = false;
};

void ReceivePropertyTest::initTestCase() {
    qInfo("seed %llu (TOLVANRIX_SEED=%llu repeats these cases)",
          static_cast<unsigned long long>(master_seed()),
          static_cast<unsigned long long>(master_seed()));
}

void ReceivePropertyTest::randomStreams_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<quint64>("caseSeed");
    std::mt19937_64 seeds(master_seed());
    for (int i = 0; i < CASE_COUNT; ++i)
        QTest::newRow(qPrintable(QString("case %1").arg(i))) << i << quint64(seeds());
}

namespace {

// Puts the case into a failure message.
using Where = std::function<QString(const QString &what)>;

// What the display must show of the case: past its end nothing was sent, and
// NUL never matches "%2x ".
DisplayChecker::Source expected_display(const StreamCase &stream) {
    return [&stream](std::uint64_t offset, char *out, int count) {
        const auto size = static_cast<std::uint64_t>(stream.bytes.size());
        for (int i = 0; i < count; ++i)
            out[i] = offset + i < size ? stream.bytes[qsizetype(offset + i)] : '\0';
    };
}

// The device sends the case piece by piece, with its pauses.
DeviceWriter::Plan sending_plan(const StreamCase &stream) {
    DeviceWriter::Plan plan;
    plan.size = static_cast<std::uint64_t>(stream.bytes.size());
    plan.writeSizes = stream.chunks;
    plan.pausesUs = stream.pausesUs;
    return plan;
}

// Checks the display as the case arrives, until all of it is shown; gives up
// once the display has stood still for a while.
void show_the_whole_case(DisplayChecker &checker, std::uint64_t size, const Where &where) {
    std::uint64_t lastShown = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const bool complete = wait_until(
        [&] {
            if (!checker.catchUp())
                return true;
            if (checker.bytesShown() != lastShown) {
                lastShown = checker.bytesShown();
                sinceProgress.restart();
            }
            return checker.bytesShown() >= size || sinceProgress.elapsed() > 10000;
        },
        120000);
    QVERIFY2(!checker.failed(), qPrintable(where(checker.failure())));
    QVERIFY2(complete && checker.bytesShown() == size,
             qPrintable(
                 where(QString("only %1 of %2 bytes shown").arg(checker.bytesShown()).arg(size))));
}

// Nothing follows the case: anything still queued in the program would come
// on the next passes of the event loop.
void check_nothing_follows(DisplayChecker &checker, std::uint64_t size, const Where &where) {
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    checker.catchUp();
    QVERIFY2(!checker.failed() && checker.bytesShown() == size,
             qPrintable(where(
                 checker.failed()
                     ? checker.failure()
                     : QString("%1 bytes shown of %2 sent").arg(checker.bytesShown()).arg(size))));
}

} // namespace

void ReceivePropertyTest::randomStreams() {
    QFETCH(int, index);
    QFETCH(quint64, caseSeed);
    // One counterexample is the report; a stalled stream costs seconds a case.
    if (failedBefore_)
        QSKIP("an earlier case failed");
    const StreamCase stream = make_case(caseSeed);
    const Where where = [&](const QString &what) {
        return QString("seed %1, case %2 (%3): %4")
            .arg(master_seed())
            .arg(index)
            .arg(stream.description, what);
    };

    PtyPair device;
    QVERIFY(device.ok());
    put_behind_com1(device);
    const auto size = static_cast<std::uint64_t>(stream.bytes.size());

    int result = run_program([&] {
        press_connect();
        QVERIFY2(Tolvanrix::flag_portopen == 1, qPrintable(where("the link did not open")));
        DisplayChecker checker(display(), expected_display(stream));
        DeviceWriter writer(
            device,
            [&](std::uint64_t offset, char *out, int count) {
                std::memcpy(out, stream.bytes.constData() + offset, count);
            },
            sending_plan(stream));
        run_steps({
            {"the whole case is shown", [&] { show_the_whole_case(checker, size, where); }},
            {"nothing follows it", [&] { check_nothing_follows(checker, size, where); }},
        });
        press_connect();
    });
    QCOMPARE(result, 0);
}

// A case that failed half-way must not leave the port to the next one.
void ReceivePropertyTest::cleanup() {
    CloseCom(1);
    failedBefore_ = failedBefore_ || QTest::currentTestFailed();
}

QTEST_MAIN(ReceivePropertyTest)
#include "test_receive_property.moc"
