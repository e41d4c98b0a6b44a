#include "device_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/file.h>
#include <unistd.h>

namespace tolvanrix::serial {

namespace {

// The pid a lock file names, in any of the formats in use: "pid\napp\nhost"
// (Qt), "      1234\n" (UUCP, minicom), or a binary int (old Kermit); 0 when
// the file holds none of them.
pid_t lockOwner(const QString &lockFile) {
    QFile file(lockFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(64);
    bool ok = false;
    const qint64 pid = head.split('\n').value(0).trimmed().toLongLong(&ok);
    if (ok && pid > 0)
        return static_cast<pid_t>(pid);
    if (head.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, head.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// An equivalent path that Qt names another lock file after: its lock file
// name comes from the path with "/dev/" dropped and '/' turned into '_'.
QString equivalentPath(const QString &path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/./") + info.fileName();
}

} // namespace

bool lockOpenDevice(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // Only a holder refuses; a file system without flock keeps no one off.
    return errno != EWOULDBLOCK;
}

QString qtLockFilePath(const QString &path) {
    // The directories Qt Serial Port tries, in its order: the first readable
    // one that holds the file already or can take it.
    static const QStringList directories = {
        QStringLiteral("/var/lock"),          QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),   QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),               QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),  QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &directory : directories) {
        const QString file = directory + QStringLiteral("/LCK..") + name;
        const QFileInfo info(directory);
        if (info.isReadable() && (QFileInfo::exists(file) || info.isWritable()))
            return file;
    }
    return QString();
}

QString pathPastStaleLock(const QString &path) {
    const QString lockFile = qtLockFilePath(path);
    if (lockFile.isEmpty() || !QFileInfo::exists(lockFile))
        return path;
    const pid_t owner = lockOwner(lockFile);
    if (owner == 0 || !processGone(owner))
        return path; // a live holder, or a file Qt judges by itself
    if (::unlink(QFile::encodeName(lockFile).constData()) == 0 || errno == ENOENT)
        return path;
    return equivalentPath(path);
}

} // namespace tolvanrix::serial
