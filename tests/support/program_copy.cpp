#include "program_copy.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

ProgramEnd run_program_copy(const QString &panelFile, const QString &workDir) {
    ProgramEnd end;
    QTemporaryDir programDir;
    QString program = programDir.filePath("tolvanrix");
    if (!QFile::copy(qEnvironmentVariable("TOLVANRIX_BUILD_DIR") + "/tolvanrix", program))
        return end;
    if (!panelFile.isEmpty() && !QFile::copy(panelFile, programDir.filePath("Tolvanrix.uir")))
        return end;
    end.programDir = programDir.path();
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program);
    end.finished = process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    end.exitCode = process.exitCode();
    end.errorLines =
        QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return end;
}
