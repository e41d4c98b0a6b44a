// Repaints stay on the GUI thread and at most one helper: Qt's raster engine
// would otherwise spread every tall fill over a thread per core and wake them
// all on each repaint of the display's scroll bar.
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QtTest>

#include "ui_library.h"

namespace {

const ModuleDescription no_names = {nullptr, 0, nullptr, 0};

// Threads of this process that Qt's thread pool started.
int pooledThreads() {
    int count = 0;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            ++count;
    }
    return count;
}

} // namespace

class PaintThreadsTest : public QObject {
    Q_OBJECT
  private slots:
    void tallRepaintsWakeAtMostOneHelper();
};

void PaintThreadsTest::tallRepaintsWakeAtMostOneHelper() {
    QVERIFY(InitRunTimeEngine(&no_names, nullptr, nullptr));
    // A scroll bar as tall as a large display's: its groove and borders are
    // fills and lines of 1200 rows, nineteen pieces each for the pool.
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 1200);
    bar.setRange(0, 100000);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    for (int value = 0; value < 20; ++value) {
        bar.setValue(value * 5000);
        bar.render(&image);
    }
    QVERIFY2(pooledThreads() <= 1,
             qPrintable(QStringLiteral("%1 pooled threads painted").arg(pooledThreads())));
}

QTEST_MAIN(PaintThreadsTest)
#include "test_paint_threads.moc"
