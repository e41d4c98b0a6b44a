// The simulated device, run as the real executable behind a real
// pseudo-terminal, driven from the slave side the way Tolvanrix drives a port.

#include "../../simulator/stream_pattern.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int DEADLINE_MS = 10000;
const QByteArray IDENTITY = "Tolvanrix simulated device,SIM-1,0,1.0";

QByteArray pattern(qint64 offset, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    Tolvanrix::Sim::fill_stream_pattern(static_cast<std::uint64_t>(offset),
                                        std::span<char>(bytes.data(), bytes.size()));
    return bytes;
}

// Empty when `bytes` is the stream pattern from `offset` on, else where it is not.
QString patternMismatch(const QByteArray &bytes, qint64 offset) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto expected =
            Tolvanrix::Sim::stream_pattern_byte(static_cast<std::uint64_t>(offset + i));
        if (static_cast<unsigned char>(bytes[i]) != expected)
            return QStringLiteral("byte %1 of the transfer is %2, expected %3")
                .arg(offset + i)
                .arg(static_cast<unsigned char>(bytes[i]))
                .arg(expected);
    }
    return {};
}

bool isSymLink(const QString &path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The simulator as a child process, stopped at the end of the test if still running.
class Simulator {
  public:
    ~Simulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(DEADLINE_MS))
                process_.kill();
            process_.waitForFinished(DEADLINE_MS);
        }
    }

    // Starts it and reads the slave path from its first line; on failure
    // error() says why.
    bool start(const QStringList &arguments = {}) {
        process_.start(QStringLiteral(SIMDEVICE_PATH), arguments);
        if (!process_.waitForStarted(DEADLINE_MS)) {
            error_ = process_.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine()) {
            const int left = DEADLINE_MS - static_cast<int>(timer.elapsed());
            if (left <= 0 || process_.state() == QProcess::NotRunning) {
                error_ = "no slave path; stderr: " +
                         QString::fromLocal8Bit(process_.readAllStandardError());
                return false;
            }
            process_.waitForReadyRead(left);
        }
        slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
        return true;
    }

    QProcess &process() { return process_; }
    QString slavePath() const { return slavePath_; }
    QString error() const { return error_; }

  private:
    QProcess process_;
    QString slavePath_;
    QString error_;
};

// The slave side, opened like a serial port.
class Port {
  public:
    enum Mode { MakeRaw, KeepSettings };

    explicit Port(const QString &path, Mode mode = MakeRaw) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            error_ = QStringLiteral("cannot open %1: %2").arg(path, strerror(errno));
            return;
        }
        if (mode == MakeRaw) {
            termios settings{};
            tcgetattr(fd_, &settings);
            cfmakeraw(&settings);
            tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~Port() { close(); }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    QString error() const { return error_; }

    bool write(const QByteArray &bytes) { return exchange(bytes, 0).has_value(); }

    // Reads until `count` bytes have come; returns what came by the deadline.
    QByteArray read(qsizetype count) { return exchange({}, count).value_or(QByteArray()); }

    // Reads until the bytes read end with `marker`; returns everything read,
    // which ends otherwise when the deadline passed.
    QByteArray readThrough(const QByteArray &marker) {
        QByteArray received = takeLeftover();
        QElapsedTimer timer;
        timer.start();
        qsizetype searchFrom = 0;
        for (;;) {
            // One byte at a time near the marker would be slow through a long
            // transfer; read in bulk and stop at the marker's first occurrence.
            const qsizetype at = received.indexOf(marker, searchFrom);
            if (at >= 0) {
                keepPast(received, at + marker.size());
                return received;
            }
            searchFrom = std::max<qsizetype>(0, received.size() - marker.size() + 1);
            if (!wait(POLLIN, timer))
                return received;
            char buffer[65536];
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0)
                received.append(buffer, count);
        }
    }

    // Bytes read past what the last read asked for, which the next read gets first.
    QByteArray takeLeftover() { return std::exchange(leftover_, {}); }

    // Writes `out` while reading until `expected` bytes have come, as a program
    // does; a writer that waited for all its writes first would deadlock
    // against a device whose echoes fill the line. Empty when a write failed
    // or timed out.
    std::optional<QByteArray> exchange(const QByteArray &out, qsizetype expected) {
        QByteArray received = takeLeftover();
        qsizetype written = 0;
        QElapsedTimer timer;
        timer.start();
        while (written < out.size() || received.size() < expected) {
            const short events = static_cast<short>((written < out.size() ? POLLOUT : 0) |
                                                    (received.size() < expected ? POLLIN : 0));
            if (!wait(events, timer))
                break;
            if (written < out.size()) {
                const ssize_t count = ::write(fd_, out.constData() + written, out.size() - written);
                if (count > 0)
                    written += count;
            }
            if (received.size() < expected) {
                char buffer[65536];
                const auto want = std::min<qsizetype>(sizeof buffer, expected - received.size());
                const ssize_t count = ::read(fd_, buffer, want);
                if (count > 0)
                    received.append(buffer, count);
            }
        }
        keepPast(received, expected);
        if (written < out.size())
            return std::nullopt;
        return received;
    }

  private:
    // Bytes of `received` from `end` on are for the next read.
    void keepPast(QByteArray &received, qsizetype end) {
        if (received.size() > end) {
            leftover_ = received.mid(end) + leftover_;
            received.truncate(end);
        }
    }

    bool wait(short events, const QElapsedTimer &timer) {
        const int left = DEADLINE_MS - static_cast<int>(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd entry{fd_, events, 0};
        return ::poll(&entry, 1, left) >= 0;
    }

    int fd_ = -1;
    QString error_;
    QByteArray leftover_;
};

} // namespace

class TestSimDevice : public QObject {
    Q_OBJECT

  private slots:
    void answersLines_data();
    void answersLines();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void echoesBulkInputWithoutLoss();
    void answersWhileStreaming();
    void pacesTransfer();
    void lineIsRawAndSurvivesReconnects();
    void stopsCleanlyAndRemovesLink_data();
    void stopsCleanlyAndRemovesLink();
    void replacesStaleLink();
    void unplugsAndComesBackBehindTheLink();
    void reportsStartupErrors_data();
    void reportsStartupErrors();
    void explainsItselfOnHelp();
};

void TestSimDevice::answersLines_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("plain line") << QByteArray("hello\n") << QByteArray("hello\n");
    QTest::newRow("CR LF echoed as sent") << QByteArray("hello\r\n") << QByteArray("hello\r\n");
    QTest::newRow("empty line") << QByteArray("\n") << QByteArray("\n");
    QTest::newRow("two lines in one write")
        << QByteArray("one\ntwo\r\n") << QByteArray("one\ntwo\r\n");
    const QByteArray control("\x00\x03\x04\x11\x13\x1b[0m\r\x7f\xff\n", 13);
    QTest::newRow("control and high bytes unchanged") << control << control;
    QTest::newRow("word that only starts like a command")
        << QByteArray("streaming 5\n") << QByteArray("streaming 5\n");
    QTest::newRow("identity") << QByteArray("*IDN?\n") << IDENTITY + "\n";
    QTest::newRow("identity in lower case with blanks")
        << QByteArray("  *idn?  \n") << IDENTITY + "\n";
    QTest::newRow("identity answered with the CR LF it was asked with")
        << QByteArray("*IDN?\r\n") << IDENTITY + "\r\n";
    QTest::newRow("stream 0 sends nothing") << QByteArray("stream 0\n") << QByteArray();
    QTest::newRow("stream 100000 is the pattern")
        << QByteArray("stream 100000\n") << pattern(0, 100000);
    QTest::newRow("STREAM in capitals") << QByteArray("STREAM 300\r\n") << pattern(0, 300);
    QTest::newRow("streams run one after the other, each from byte 0")
        << QByteArray("stream 300\nstream 200\n") << pattern(0, 300) + pattern(0, 200);
    QTest::newRow("fast pace is the pattern")
        << QByteArray("pace 5000 10000000\n") << pattern(0, 5000);
}

void TestSimDevice::answersLines() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    Port port(simulator.slavePath());
    QVERIFY2(port.isOpen(), qPrintable(port.error()));

    const std::optional<QByteArray> received = port.exchange(request, answer.size());
    QVERIFY(received.has_value());
    if (answer.size() > 1000) {
        QCOMPARE(received->size(), answer.size());
        QVERIFY2(*received == answer, qPrintable(patternMismatch(*received, 0)));
    } else {
        QCOMPARE(*received, answer);
    }
    // Nothing more came before the answer to a later line.
    QCOMPARE(port.exchange("sync\n", 5).value_or(""), QByteArray("sync\n"));
}

void TestSimDevice::refusesBadArguments_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reasonPart");

    QTest::newRow("stream without count") << QByteArray("stream\n") << QByteArray("stream COUNT");
    QTest::newRow("stream of a word") << QByteArray("stream abc\n") << QByteArray("\"abc\"");
    QTest::newRow("negative count") << QByteArray("stream -5\n") << QByteArray("\"-5\"");
    QTest::newRow("count in exponent form") << QByteArray("stream 1e5\n") << QByteArray("\"1e5\"");
    QTest::newRow("count above the largest")
        << QByteArray("stream 1000000000001\n") << QByteArray("\"1000000000001\"");
    QTest::newRow("count beyond 64 bits") << QByteArray("stream 99999999999999999999999\n")
                                          << QByteArray("\"99999999999999999999999\"");
    QTest::newRow("stream with extra words")
        << QByteArray("stream 5 6\r\n") << QByteArray("stream COUNT");
    QTest::newRow("pace without rate") << QByteArray("pace 10\n") << QByteArray("pace COUNT RATE");
    QTest::newRow("pace at rate 0") << QByteArray("pace 10 0\n") << QByteArray("RATE");
    QTest::newRow("stop with argument") << QByteArray("stop now\n") << QByteArray("usage: stop");
    QTest::newRow("unplug without time")
        << QByteArray("unplug\n") << QByteArray("usage: unplug MILLISECONDS");
    QTest::newRow("unplug for over an hour")
        << QByteArray("unplug 3600001\n") << QByteArray("\"3600001\"");
}

void TestSimDevice::refusesBadArguments() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reasonPart);
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    Port port(simulator.slavePath());
    QVERIFY2(port.isOpen(), qPrintable(port.error()));

    QVERIFY(port.write(request));
    const QByteArray answer = port.readThrough("\n");
    QVERIFY2(answer.startsWith("ERR "), answer.constData());
    QVERIFY2(answer.contains(reasonPart), answer.constData());
    QVERIFY2(answer.endsWith(request.endsWith("\r\n") ? "\r\n" : "\n"), answer.constData());
    // A refused transfer sends nothing.
    QCOMPARE(port.exchange("sync\n", 5).value_or(""), QByteArray("sync\n"));
}

void TestSimDevice::echoesBulkInputWithoutLoss() {
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    Port port(simulator.slavePath());
    QVERIFY2(port.isOpen(), qPrintable(port.error()));

    // Far more than the pty buffers hold, with lines longer than any command
    // so that the device echoes them before their line feed arrives.
    QByteArray lines;
    for (int i = 0; i < 3000; ++i) {
        const int length = i % 100 == 7 ? 10000 : i % 97;
        lines += QByteArray::number(i) + ':' + QByteArray(length, char('a' + i % 26)) + '\n';
    }
    QVERIFY(lines.size() > 300000);
    const std::optional<QByteArray> echoed = port.exchange(lines, lines.size());
    QVERIFY(echoed.has_value());
    QCOMPARE(echoed->size(), lines.size());
    QVERIFY(*echoed == lines);
}

void TestSimDevice::answersWhileStreaming() {
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    Port port(simulator.slavePath());
    QVERIFY2(port.isOpen(), qPrintable(port.error()));

    // Far longer than the test runs: the answers must come during the transfer.
    QVERIFY(port.write("stream 100000000000\n"));
    QByteArray transfer = port.read(8192);
    QCOMPARE(transfer.size(), 8192);
    QVERIFY2(patternMismatch(transfer, 0).isEmpty(), qPrintable(patternMismatch(transfer, 0)));

    for (const QByteArray &line : {QByteArray("ping 1\n"), QByteArray("*IDN?\n")}) {
        const QByteArray answer = line == "*IDN?\n" ? IDENTITY + "\n" : line;
        QVERIFY(port.write(line));
        const QByteArray received = port.readThrough(answer);
        QVERIFY2(received.endsWith(answer), "no answer during the transfer");
        // The answer sits whole between two transfer bytes, which run on unbroken.
        const QByteArray before = received.chopped(answer.size());
        QVERIFY2(patternMismatch(before, transfer.size()).isEmpty(),
                 qPrintable(patternMismatch(before, transfer.size())));
        transfer += before;
        const QByteArray after = port.read(4096);
        QCOMPARE(after.size(), 4096);
        QVERIFY2(patternMismatch(after, transfer.size()).isEmpty(),
                 qPrintable(patternMismatch(after, transfer.size())));
        transfer += after;
    }

    // After stop, only what was already on its way precedes the next echo...
    QVERIFY(port.write("stop\nsync 1\n"));
    const QByteArray tail = port.readThrough("sync 1\n");
    QVERIFY2(tail.endsWith("sync 1\n"), "no echo after stop");
    QVERIFY2(patternMismatch(tail.chopped(7), transfer.size()).isEmpty(),
             qPrintable(patternMismatch(tail.chopped(7), transfer.size())));
    // ...and no transfer byte follows it.
    QCOMPARE(port.exchange("sync 2\n", 7).value_or(""), QByteArray("sync 2\n"));
}

void TestSimDevice::pacesTransfer() {
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    Port port(simulator.slavePath());
    QVERIFY2(port.isOpen(), qPrintable(port.error()));

    // The rate of a 115200-baud line: 1152 bytes take 100 ms.
    constexpr qint64 count = 1152;
    constexpr qint64 rate = 11520;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(port.write("pace 1152 11520\n"));
    const QByteArray firstHalf = port.read(count / 2);
    const qint64 halfNanos = timer.nsecsElapsed();
    const QByteArray secondHalf = port.read(count / 2);
    const qint64 allNanos = timer.nsecsElapsed();

    const QByteArray received = firstHalf + secondHalf;
    QCOMPARE(received.size(), count);
    QVERIFY2(patternMismatch(received, 0).isEmpty(), qPrintable(patternMismatch(received, 0)));
    // Byte k cannot leave before k/RATE seconds, so the clock gives a firm floor.
    QVERIFY2(halfNanos >= count / 2 * 1'000'000'000 / rate,
             qPrintable(QString("first half in %1 ns").arg(halfNanos)));
    QVERIFY2(allNanos >= count * 1'000'000'000 / rate,
             qPrintable(QString("all in %1 ns").arg(allNanos)));
    // A generous ceiling, to catch pacing in coarse steps rather than timing jitter.
    QVERIFY2(allNanos < 3'000'000'000, qPrintable(QString("all in %1 ns").arg(allNanos)));
}

void TestSimDevice::lineIsRawAndSurvivesReconnects() {
    Simulator simulator;
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));

    // A program that keeps the settings it finds gets a raw line.
    Port port(simulator.slavePath(), Port::KeepSettings);
    QVERIFY2(port.isOpen(), qPrintable(port.error()));
    termios settings{};
    QCOMPARE(tcgetattr(port.fd(), &settings), 0);
    QCOMPARE(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR | IXON | ISTRIP), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
    const QByteArray line("\x03\r\x7f\x11 raw\n");
    QCOMPARE(port.exchange(line, line.size()).value_or(""), line);

    // Closing the port is no hang-up for the device: the next open works.
    for (int round = 0; round < 3; ++round) {
        port.close();
        Port again(simulator.slavePath());
        QVERIFY2(again.isOpen(), qPrintable(again.error()));
        QCOMPARE(again.exchange("*IDN?\n", IDENTITY.size() + 1).value_or(""), IDENTITY + "\n");
    }
    QCOMPARE(simulator.process().state(), QProcess::Running);
}

void TestSimDevice::stopsCleanlyAndRemovesLink_data() {
    QTest::addColumn<int>("signalNumber"); // 0: close standard input instead

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("end of standard input") << 0;
}

void TestSimDevice::stopsCleanlyAndRemovesLink() {
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("com1");
    Simulator simulator;
    QVERIFY2(simulator.start({"--link", link, "--quit-on-eof"}), qPrintable(simulator.error()));

    QVERIFY(isSymLink(link));
    QCOMPARE(QFile::symLinkTarget(link), simulator.slavePath());
    {
        // Mid-transfer, with the port open, is the hardest time to stop.
        Port port(link);
        QVERIFY2(port.isOpen(), qPrintable(port.error()));
        QVERIFY(port.write("stream 100000000000\n"));
        QCOMPARE(port.read(1000).size(), 1000);

        if (signalNumber != 0)
            QCOMPARE(::kill(simulator.process().processId(), signalNumber), 0);
        else
            simulator.process().closeWriteChannel();
        QVERIFY(simulator.process().waitForFinished(DEADLINE_MS));
    }
    QCOMPARE(simulator.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.process().exitCode(), 0);
    QVERIFY(!isSymLink(link));
    QCOMPARE(simulator.process().readAllStandardError(), QByteArray());
}

void TestSimDevice::replacesStaleLink() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("com1");
    // Left behind by a run that was killed outright.
    QVERIFY(QFile::link("/dev/pts/no-such-port", link));

    Simulator simulator;
    QVERIFY2(simulator.start({"--link", link}), qPrintable(simulator.error()));
    QCOMPARE(QFile::symLinkTarget(link), simulator.slavePath());
    Port port(link);
    QVERIFY2(port.isOpen(), qPrintable(port.error()));
    QCOMPARE(port.exchange("hi\n", 3).value_or(""), QByteArray("hi\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"com1"});
}

// "unplug MS": the device hangs up as an unplugged adapter does, its link
// goes, and MS later a new pty stands behind the same link, its path on a new
// line of output, answering as before.
void TestSimDevice::unplugsAndComesBackBehindTheLink() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("com1");
    Simulator simulator;
    QVERIFY2(simulator.start({"--link", link}), qPrintable(simulator.error()));
    Port port(link);
    QVERIFY2(port.isOpen(), qPrintable(port.error()));
    QVERIFY(port.write("unplug 300\n"));

    // The line hangs up, and the link goes with the device.
    pollfd entry{port.fd(), POLLIN, 0};
    QVERIFY(::poll(&entry, 1, DEADLINE_MS) > 0);
    QVERIFY(entry.revents & POLLHUP);
    QVERIFY(!isSymLink(link));
    port.close();

    QVERIFY(simulator.process().waitForReadyRead(DEADLINE_MS));
    const QString newPath = QString::fromLocal8Bit(simulator.process().readLine()).trimmed();
    QVERIFY(newPath.startsWith("/dev/")); // the freed pty's number, often
    QVERIFY(QTest::qWaitFor([&] { return isSymLink(link); }, DEADLINE_MS));
    QCOMPARE(QFile::symLinkTarget(link), newPath);
    Port back(link);
    QVERIFY2(back.isOpen(), qPrintable(back.error()));
    QCOMPARE(back.exchange("*IDN?\n", IDENTITY.size() + 1).value_or(""), IDENTITY + "\n");
}

void TestSimDevice::reportsStartupErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown argument \"--bogus\"";
    QTest::newRow("link without path") << QStringList{"--link"} << "option --link needs a path";
    QTest::newRow("link in a missing directory")
        << QStringList{"--link", "/nonexistent-dir/com1"}
        << "cannot create link /nonexistent-dir/com1: No such file or directory";
    // "@file" is replaced by the path of an existing regular file.
    QTest::newRow("link over a file")
        << QStringList{"--link", "@file"} << "cannot create link @file: a file or directory";
}

void TestSimDevice::reportsStartupErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("settings.txt");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    arguments.replaceInStrings("@file", file);
    message.replace("@file", file);

    QProcess process;
    process.start(QStringLiteral(SIMDEVICE_PATH), arguments);
    QVERIFY(process.waitForFinished(DEADLINE_MS));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(error.startsWith("tolvanrix-simdevice: ") && error.contains(message),
             qPrintable(error));
    // No port announced for a device that is not there.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me\n"));
}

void TestSimDevice::explainsItselfOnHelp() {
    QProcess process;
    process.start(QStringLiteral(SIMDEVICE_PATH), {"--help"});
    QVERIFY(process.waitForFinished(DEADLINE_MS));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char *part : {"Usage: tolvanrix-simdevice", "--link PATH", "*IDN?", "stream N",
                             "pace N RATE", "i % 251"})
        QVERIFY2(help.contains(part), part);
}

QTEST_MAIN(TestSimDevice)
#include "test_simdevice.moc"
