/*
 * Lets a test binary start a copy of itself in a named role and talk to it. The parent's start()
 * puts the role and argument into the child's environment, and the child reads them back with
 * child_role() and child_argument(). The child answers with lines on standard output. It then
 * blocks on standard input until the parent closes its side through finish() or the destructor.
 */
#include "child_process.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr char ROLE_VARIABLE[] = "TOLVANRIX_TEST_CHILD_ROLE";
constexpr char ARGUMENT_VARIABLE[] = "TOLVANRIX_TEST_CHILD_ARGUMENT";
constexpr int DEADLINE_MS = 20000;

} // namespace

QByteArray child_role() {
    return qgetenv(ROLE_VARIABLE);
}

QByteArray child_argument() {
    return qgetenv(ARGUMENT_VARIABLE);
}

void report_to_parent(const QByteArray &line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void hold_until_released() {
    char c;
    // read returns 0 once the parent closes the write channel, which ends the wait; an error ends
    // it too.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

ChildProcess::~ChildProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Closing stdin first releases a child blocked in hold_until_released.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(DEADLINE_MS)) {
        process_.kill();
        process_.waitForFinished(DEADLINE_MS);
    }
}

bool ChildProcess::start(const QByteArray &role, const QString &argument, const QString &program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ROLE_VARIABLE), QString::fromLatin1(role));
    environment.insert(QString::fromLatin1(ARGUMENT_VARIABLE), argument);
    process_.setProcessEnvironment(environment);
    process_.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, {});
    return process_.waitForStarted(DEADLINE_MS);
}

QByteArray ChildProcess::report() {
    // A read may bring only part of a line, so this waits until a whole one is buffered.
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(DEADLINE_MS))
            return QByteArray();
    return process_.readLine().trimmed();
}

bool ChildProcess::finish() {
    process_.closeWriteChannel();
    return process_.waitForFinished(DEADLINE_MS) && process_.exitStatus() == QProcess::NormalExit;
}

QStringList ChildProcess::errorLines() {
    return QString::fromUtf8(process_.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
}
