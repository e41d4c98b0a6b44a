// Captures what the code under test writes to standard error (fd 2).
#pragma once

#include <QString>
#include <QStringList>

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    // Stops capturing (once) and returns the captured lines.
    QStringList lines();

  private:
    int saved_ = -1;
    int file_ = -1;
    QStringList lines_;
};
