/*
 * Copies the built program, with an optional panel file renamed Tolvanrix.uir, into a fresh
 * temporary directory and runs that copy from a chosen working directory, reporting how it ended;
 * the directory goes when the ProgramCopy does.
 */
#include "program_copy.h"

#include <QFile>
#include <QProcess>

ProgramCopy::ProgramCopy(const QString &program, const QString &panelFile) {
    // section('/', -1) keeps the text after the last slash, so a path ending in /tolvanrix yields
    // tolvanrix.
    path_ = dir_.filePath(program.section('/', -1));
    ok_ = dir_.isValid() && QFile::copy(program, path_) &&
          (panelFile.isEmpty() || QFile::copy(panelFile, dir_.filePath("Tolvanrix.uir")));
}

ProgramEnd run_program_copy(const QString &panelFile, const QString &workDir,
                            const QProcessEnvironment &environment) {
    ProgramEnd end;
    ProgramCopy copy(qEnvironmentVariable("TOLVANRIX_BUILD_DIR") + "/tolvanrix", panelFile);
    if (!copy.ok())
        return end;
    end.programDir = copy.dir();
    QProcess process;
    process.setWorkingDirectory(workDir);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(copy.path());
    end.finished = process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    end.exitCode = process.exitCode();
    end.errorLines =
        QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return end;
}
