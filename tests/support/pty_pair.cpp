#include "pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstdlib>

// termios2 carries the speed as a number, which custom rates need; the
// kernel's header cannot be mixed with <termios.h>, hence no openpty() here.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

PtyPair::PtyPair() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return;
    char name[PATH_MAX];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return;
    }
    // Non-blocking, so that a full pty or a silent port never hangs a test:
    // write() and read() wait with poll() and a deadline instead.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    hangUp();
}

bool PtyPair::write(const QByteArray &bytes) {
    const bool onAppThread = QCoreApplication::instance() != nullptr &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (master_ < 0)
            return false;
        const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            sinceProgress.restart();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const qint64 left = 10000 - sinceProgress.elapsed();
        if (left <= 0)
            return false;
        pollfd pfd{master_, POLLOUT, 0};
        if (onAppThread) {
            // The reader is this thread's event loop: let it run between polls.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ::poll(&pfd, 1, 1);
        } else {
            ::poll(&pfd, 1, static_cast<int>(left));
        }
    }
    return true;
}

QByteArray PtyPair::read(int atLeast, int timeoutMs) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    char chunk[4096];
    while (master_ >= 0) {
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.append(chunk, n);
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (got.size() >= atLeast || left <= 0)
            break;
        pollfd pfd{master_, POLLIN, 0};
        // With no slave open the master polls as hung up; nothing more comes.
        if (::poll(&pfd, 1, static_cast<int>(left)) > 0 && !(pfd.revents & POLLIN))
            break;
    }
    return got;
}

void PtyPair::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool PtyPair::lineSettings(LineSettings *settings) const {
    struct termios2 line {};
    if (master_ < 0 || ::ioctl(master_, TCGETS2, &line) != 0)
        return false;
    settings->iflag = line.c_iflag;
    settings->oflag = line.c_oflag;
    settings->cflag = line.c_cflag;
    settings->lflag = line.c_lflag;
    settings->inputBaud = line.c_ispeed;
    settings->outputBaud = line.c_ospeed;
    return true;
}
