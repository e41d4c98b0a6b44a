/*
 * Measures the process's CPU time, overall or across a timed run of the event loop.
 */
#include "cpu_time.h"

#include <QEventLoop>
#include <QTimer>

#include <ctime>

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s plus 500000000 ns gives 2.5.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double cpu_seconds_over_event_loop(int ms) {
    const double before = process_cpu_seconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return process_cpu_seconds() - before;
}
