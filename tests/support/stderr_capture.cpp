/*
 * Redirects fd 2 into an unlinked temporary file until lines() first runs, which restores the
 * saved descriptor and returns the file's non-empty lines; the destructor calls it too.
 */
#include "stderr_capture.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture() {
    char path[] = "/tmp/tolvanrix-stderr-XXXXXX";
    file_ = mkstemp(path);
    unlink(path);
    // Flushing before the swap keeps earlier buffered output out of the capture.
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
    lines();
}

QStringList StderrCapture::lines() {
    if (saved_ < 0)
        return lines_;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    QByteArray text;
    char chunk[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    close(file_);
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            lines_ << QString::fromUtf8(line);
    return lines_;
}
