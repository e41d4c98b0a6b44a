// Runs a copy of the built program alone in a directory of its own, with a
// given panel file beside it or none, started from another directory: what
// a user meets when the program is moved or its panel file is damaged.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A copy of an executable in a fresh directory, with `panelFile` beside it as
// Tolvanrix.uir, or no panel file when `panelFile` is empty; the directory
// goes with the object.
class ProgramCopy {
  public:
    ProgramCopy(const QString &program, const QString &panelFile);
    bool ok() const { return ok_; }
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QString path_;
    bool ok_ = false;
};

struct ProgramEnd {
    bool finished = false; // within the deadline, without a crash
    int exitCode = -1;
    QStringList errorLines; // standard error, line by line
    QString programDir;
};

// `panelFile` empty: no panel file beside the copy. `workDir`: where it starts.
// `environment`: the copy's, this process's when empty.
ProgramEnd run_program_copy(const QString &panelFile, const QString &workDir,
                            const QProcessEnvironment &environment = {});
