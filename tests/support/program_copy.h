// Runs a copy of the built program alone in a directory of its own, with a
// given panel file beside it or none, started from another directory: what
// a user meets when the program is moved or its panel file is damaged.
#pragma once

#include <QString>
#include <QStringList>

struct ProgramEnd {
    bool finished = false; // within the deadline, without a crash
    int exitCode = -1;
    QStringList errorLines; // standard error, line by line
    QString programDir;
};

// `panelFile` empty: no panel file beside the copy. `workDir`: where it starts.
ProgramEnd run_program_copy(const QString &panelFile, const QString &workDir);
