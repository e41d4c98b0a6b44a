// What /proc tells about a process: CPU time, wake-ups and memory, read
// from outside so the same figures come for our program and for a peer.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// CPU seconds the process has used so far, user and system, its ended
// threads included (from /proc/PID/stat).
double processCpuSeconds(pid_t pid);
// The same to the nanosecond (from the scheduler's statistics), for the
// threads alive now: for short windows in which no thread ends.
double liveThreadsCpuSeconds(pid_t pid);

// Voluntary context switches summed over the process's live threads: each
// is the process going to sleep after a wake-up.
long voluntarySwitches(pid_t pid);

// VmHWM (peak) or VmRSS (now) of the process in MB; 0 if it is gone.
double peakRssMegabytes(pid_t pid);
double rssMegabytes(pid_t pid);
// Starts the process's VmHWM afresh, from its present RSS.
void resetPeakRss(pid_t pid);

// Whether the process holds a descriptor open on `path`.
bool holdsFile(pid_t pid, const std::string &path);

double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);

} // namespace bench
