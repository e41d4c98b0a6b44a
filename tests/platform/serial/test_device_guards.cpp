// What keeps a device from opening, and what must not: another program's
// flock, a lock file whose process is gone, a rate the device did not set,
// and the advice that comes with "Permission denied".
#include "device_lock.h"
#include "permission_advice.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "speed_readback.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A non-empty first variable makes main run the child half instead of the tests; the second
// carries the device path to it.
constexpr char kChildMode[] = "TOLVANRIX_TEST_CHILD";
constexpr char kChildDevice[] = "TOLVANRIX_TEST_DEVICE";

QString detail() {
    return QString::fromUtf8(GetRS232ErrorDetail());
}

// Always port 1 with fixed other settings, so any test can release it with CloseCom(1).
int openAt(const QString &path, int baud = 9600) {
    return OpenComConfig(1, path.toLocal8Bit().constData(), baud, 0, 8, 1, 512, 512);
}

// Releases port 1 however the test returns, including early QCOMPARE failures.
struct PortGuard {
    ~PortGuard() { CloseCom(1); }
};

// The child half: this binary, as another user, opening the device.
int runChild(int argc, char **argv) {
    // The group goes first, because once the user id is dropped the process can no longer change
    // its group; the printed line is what the parent matches to skip.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
        std::printf("cannot drop privileges\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int result = openAt(QString::fromLocal8Bit(qgetenv(kChildDevice)));
    // The parent trims the line, so a success with empty detail, "0 ", arrives as "0".
    std::printf("%d %s\n", result, GetRS232ErrorDetail());
    CloseCom(1);
    return 0;
}

// Runs the child on `device`; its one-line report.
QByteArray childReport(const QString &device) {
    // Relaunches this same binary with the mode variable set, waits up to 20 seconds and trims the
    // trailing newline from the one report line.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMode), QStringLiteral("unprivileged"));
    environment.insert(QString::fromLatin1(kChildDevice), device);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(20000))
        return "child did not finish";
    return child.readAllStandardOutput().trimmed();
}

// A process id that names no process any more.
pid_t deadProcess() {
    // The child exits at once and is reaped, so the id is not even held by a zombie.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// "qt" writes pid, program and host name on separate lines; "uucp" writes the pid right-justified
// in ten characters, e.g. 4242 gives "      4242\n"; any other format writes the raw int bytes in
// native order.
QByteArray lockFileContents(const QString &format, pid_t pid) {
    if (format == "qt")
        return QByteArray::number(pid) + "\nsomeprogram\n" + QSysInfo::machineHostName().toUtf8() +
               "\n";
    if (format == "uucp")
        return QByteArray::number(pid).rightJustified(10, ' ') + "\n";
    QByteArray binary(sizeof(int), '\0');
    const int value = pid;
    std::memcpy(binary.data(), &value, sizeof value);
    return binary;
}

// A process that holds flock() on a device, as picocom or tio do, until told
// to let go; it reports whether it got the lock.
class FlockHolder {
  public:
    // Two pipes: `report` carries one byte, 'y' or 'n', from child to parent; `release` keeps the
    // child blocked in read until the parent closes its end and read sees end of file. The
    // constructor waits for the report; if either pipe fails, no child is made and locked() stays
    // false.
    explicit FlockHolder(const QString &path) {
        int report[2], release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
            // LOCK_NB makes the child answer 'n' at once when someone already holds the lock,
            // instead of blocking; weHoldFlockWhileOpen relies on that.
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(report[1], &locked, 1);
            char c;
            n = ::read(release[0], &c, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        release_ = release[1];
        char locked = 'n';
        // A child that dies before writing gives read 0 bytes, which counts as not locked.
        locked_ = ::read(report[0], &locked, 1) == 1 && locked == 'y';
        ::close(report[0]);
    }
    ~FlockHolder() { letGo(); }
    bool locked() const { return locked_; }
    // Callable twice, since the destructor repeats it; waiting for the child means its lock is
    // gone when this returns, so an open right after succeeds.
    void letGo() {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// The rate the injected reader reports; -1 stands for the kernel saying nothing.
int reportedSpeed = 0;
int reportSpeed(int) {
    return reportedSpeed;
}

} // namespace

class DeviceGuardsTest : public QObject {
    Q_OBJECT

  private slots:
    void flockHolderKeepsUsOff();
    void weHoldFlockWhileOpen();
    void staleLockNeverBlocks_data();
    void staleLockNeverBlocks();
    void speedReadBack_data();
    void speedReadBack();
    void customRateOnAPty();
    void permissionAdvice_data();
    void permissionAdvice();
    void permissionDeniedSaysWhatToDo();
};

void DeviceGuardsTest::flockHolderKeepsUsOff() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard;
    FlockHolder holder(pty.slavePath());
    QVERIFY(holder.locked());
    // The refusal must come from the other process's flock, with the detail naming the path.
    QCOMPARE(openAt(pty.slavePath()), int(COM_ERR_IN_USE));
    QCOMPARE(detail(),
             QStringLiteral("cannot open %1: in use by another program").arg(pty.slavePath()));
    // The refusal left nothing behind: once the holder lets go, it opens.
    holder.letGo();
    QCOMPARE(openAt(pty.slavePath()), 0);
}

void DeviceGuardsTest::weHoldFlockWhileOpen() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard;
    QCOMPARE(openAt(pty.slavePath()), 0);
    // The temporary holder's non-blocking flock fails while port 1 is open, and succeeds once
    // CloseCom has released it.
    QVERIFY(!FlockHolder(pty.slavePath()).locked());
    QCOMPARE(CloseCom(1), 0);
    QVERIFY(FlockHolder(pty.slavePath()).locked());
}

void DeviceGuardsTest::staleLockNeverBlocks_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("otherUser"); // the lock's owner is not the one opening
    for (const char *format : {"qt", "uucp", "binary"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, own").arg(format))) << format << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, another user's").arg(format)))
            << format << true;
    }
}

// A lock file naming a dead process, in each format, must not stop an open. Opened by its owner,
// it is removed on close; owned by another user, the open still succeeds and the file stays.
void DeviceGuardsTest::staleLockNeverBlocks() {
    QFETCH(QString, format);
    QFETCH(bool, otherUser);
    PtyPair pty;
    QVERIFY(pty.ok());
    const QString lockFile = tolvanrix::serial::qtLockFilePath(pty.slavePath());
    QVERIFY(!lockFile.isEmpty());
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lockFileContents(format, deadProcess()));
    file.close();
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockFile); });

    if (!otherUser) {
        PortGuard guard;
        QCOMPARE(openAt(pty.slavePath()), 0);
        QCOMPARE(CloseCom(1), 0);
        QVERIFY(!QFileInfo::exists(lockFile));
        return;
    }
    if (::geteuid() != 0)
        QSKIP("a lock file of another user needs root to make");
    // Ours (root's), in the sticky lock directory: the child cannot remove it.
    QVERIFY(::chmod(pty.slavePath().toLocal8Bit().constData(), 0666) == 0);
    const QByteArray report = childReport(pty.slavePath());
    if (report == "cannot drop privileges")
        QSKIP("this root cannot become another user here");
    QCOMPARE(report, QByteArray("0"));
    QVERIFY(QFileInfo::exists(lockFile)); // still there, and no hindrance
}

// A read-back rate within 2% is accepted: 254000 for 250000 is off by 1.6%, 102100 for 100000 by
// 2.1% and refused; -1 is not a refusal.
void DeviceGuardsTest::speedReadBack_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kernelSays");
    QTest::addColumn<QString>("refusal"); // empty: the open succeeds
    QTest::newRow("refused rate, UART fell back") << 250000 << 9600
                                                  << "the device does not take 250000 baud (it "
                                                     "set 9600)";
    QTest::newRow("4000000 capped") << 4000000 << 3000000
                                    << "the device does not take 4000000 baud (it set 3000000)";
    QTest::newRow("just beyond 2%") << 100000 << 102100
                                    << "the device does not take 100000 baud (it set 102100)";
    QTest::newRow("divisor within 2%") << 250000 << 254000 << "";
    QTest::newRow("exact") << 115200 << 115200 << "";
    QTest::newRow("kernel says nothing") << 115200 << -1 << "";
}

void DeviceGuardsTest::speedReadBack() {
    QFETCH(int, asked);
    QFETCH(int, kernelSays);
    QFETCH(QString, refusal);
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard;
    reportedSpeed = kernelSays;
    // Replaces how the set rate is read back; the scope guard restores the default even when a
    // comparison fails first.
    tolvanrix::serial::setSpeedReader(reportSpeed);
    const auto restore = qScopeGuard([] { tolvanrix::serial::setSpeedReader(nullptr); });
    if (refusal.isEmpty()) {
        QCOMPARE(openAt(pty.slavePath(), asked), 0);
        return;
    }
    QCOMPARE(openAt(pty.slavePath(), asked), int(COM_ERR_SETTINGS));
    QCOMPARE(detail(), QStringLiteral("cannot open %1: %2").arg(pty.slavePath(), refusal));
    // Refused, the device is closed again: nothing holds it.
    tolvanrix::serial::setSpeedReader(nullptr);
    QCOMPARE(openAt(pty.slavePath(), asked), 0);
}

// A pty takes any rate, and the kernel reads back what was set.
void DeviceGuardsTest::customRateOnAPty() {
    PtyPair pty;
    QVERIFY(pty.ok());
    PortGuard guard;
    QCOMPARE(openAt(pty.slavePath(), 250000), 0);
    PtyPair::LineSettings line;
    QVERIFY(pty.lineSettings(&line));
    QCOMPARE(line.outputBaud, 250000u);
}

// Advice comes only when the group is known, may read and write, and the user is not in it now;
// being in it only after a new login gets different advice.
void DeviceGuardsTest::permissionAdvice_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("groupMayReadWrite");
    QTest::addColumn<bool>("inGroupNow");
    QTest::addColumn<bool>("inGroupAfterLogin");
    QTest::addColumn<QString>("advice");
    QTest::newRow("not in the group")
        << "dialout" << true << false << false
        << "the device belongs to group dialout, and you are not in it: sudo adduser $USER "
           "dialout, then log in again";
    QTest::newRow("another group, named as it is")
        << "uucp" << true << false << false
        << "the device belongs to group uucp, and you are not in it: sudo adduser $USER uucp, "
           "then log in again";
    QTest::newRow("added, not logged in again")
        << "dialout" << true << false << true
        << "the device belongs to group dialout; you were added to it but this session started "
           "before: log out and in again";
    QTest::newRow("in the group already") << "dialout" << true << true << true << "";
    QTest::newRow("the group may not write") << "dialout" << false << false << false << "";
    QTest::newRow("group unknown") << "" << true << false << false << "";
}

void DeviceGuardsTest::permissionAdvice() {
    QFETCH(QString, group);
    QFETCH(bool, groupMayReadWrite);
    QFETCH(bool, inGroupNow);
    QFETCH(bool, inGroupAfterLogin);
    QFETCH(QString, advice);
    QCOMPARE(tolvanrix::serial::permissionAdvice(
                 {group, groupMayReadWrite, inGroupNow, inGroupAfterLogin}),
             advice);
}

// The real thing: another user opens a pty whose group may read and write
// it, and is not in that group.
void DeviceGuardsTest::permissionDeniedSaysWhatToDo() {
    // 0660 gives the owner and the group access and others none; the expected report is "<code>
    // cannot open <path>: Permission denied (<advice>)".
    if (::geteuid() != 0)
        QSKIP("needs root to open as another user");
    PtyPair pty;
    QVERIFY(pty.ok());
    const QByteArray path = pty.slavePath().toLocal8Bit();
    QVERIFY(::chmod(path.constData(), 0660) == 0);
    const QString group = tolvanrix::serial::deviceGroupAccess(pty.slavePath()).group;
    QVERIFY(!group.isEmpty());
    const QByteArray report = childReport(pty.slavePath());
    if (report == "cannot drop privileges")
        QSKIP("this root cannot become another user here");
    QCOMPARE(QString::fromUtf8(report),
             QStringLiteral("%1 cannot open %2: Permission denied (the device belongs to group "
                            "%3, and you are not in it: sudo adduser $USER %3, then log in again)")
                 .arg(COM_ERR_PERMISSION)
                 .arg(pty.slavePath(), group));
}

// The child half is chosen before any QCoreApplication exists, so it can drop its ids first;
// otherwise the tests run through qExec as usual.
int main(int argc, char **argv) {
    if (!qgetenv(kChildMode).isEmpty())
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    DeviceGuardsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_device_guards.moc"
