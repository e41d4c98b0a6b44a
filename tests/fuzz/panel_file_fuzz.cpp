// Arbitrary bytes as the panel file: LoadPanel builds a panel or refuses with
// an error code and one line on standard error naming the file; it never
// crashes, hangs or writes more. What loaded is discarded.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>

#include "fuzz_program.h"
#include "panel_contract.h"
#include "stderr_capture.h"

namespace {

// The file is written anew for each input, in a directory of the run's own.
const QString &panel_path() {
    static QTemporaryDir dir;
    if (!dir.isValid())
        fault("cannot make a temporary directory: " + dir.errorString());
    static const QString path = dir.filePath(Tolvanrix::PANEL_FILE);
    return path;
}

bool is_load_error(int code) {
    return code <= UIE_NOT_INITIALISED && code >= UIE_DUPLICATE_CONTROL;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    start_engine();
    const QByteArray contents(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(panel_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size())
        fault("cannot write " + panel_path() + ": " + file.errorString());
    file.close();

    StderrCapture errors;
    const int result = LoadPanel(0, qPrintable(panel_path()), Tolvanrix::MAIN_PANEL);
    if (result >= 0)
        DiscardPanel(result);
    const QStringList lines = errors.lines();

    if (result >= 0 && !lines.isEmpty())
        fault("a panel loaded, yet LoadPanel wrote: " + lines.join(" | "));
    if (result < 0) {
        if (!is_load_error(result))
            fault(QString("LoadPanel returned %1, which is no error code").arg(result));
        const QString expected = QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                                 ": cannot load panel " + panel_path() + ": ";
        if (lines.size() != 1 || !lines.front().startsWith(expected) ||
            lines.front().size() == expected.size())
            fault(QString("LoadPanel refused the file with %1 but wrote %2 lines, not one "
                          "naming the file and a cause: %3")
                      .arg(result)
                      .arg(lines.size())
                      .arg(lines.join(" | ")));
    }
    return 0;
}
