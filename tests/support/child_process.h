// The test binary run again as a child process in a role: another program
// that holds a device, a program that runs as another user, the module's main
// before the engine has it. The parent names the role and its argument in
// the environment; the child's main looks at them first thing.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// In the child: the role it was started in (empty in the test run itself),
// and the argument the parent gave.
QByteArray child_role();
QByteArray child_argument();
// In the child: one line for the parent to read.
void report_to_parent(const QByteArray &line);
// In the child: waits until the parent lets go (closes its standard input).
void hold_until_released();

// The parent's side of one child.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    // A child still running is let go, and killed if it does not end.
    ~ChildProcess();

    // Starts `program` (this test binary when empty), which must be a copy of
    // this test binary, in `role` with `argument`.
    bool start(const QByteArray &role, const QString &argument = {}, const QString &program = {});
    // The child's first line on standard output, without its end; empty when
    // none came within the deadline.
    QByteArray report();
    // Lets the child go and waits for its end; true when it ended by itself,
    // in time, without a crash.
    bool finish();
    int exitCode() const { return process_.exitCode(); }
    // What the child wrote on standard error, line by line.
    QStringList errorLines();

  private:
    QProcess process_;
};
