/*
 * Reads per-process figures from Linux /proc for any pid. CPU time comes from stat or from each
 * thread's schedstat, context switches and memory from status files, and open files from the fd
 * links. Each function reopens its files on every call, so a process that has gone yields 0 rather
 * than an error. Small helpers turn a list of samples into a percentile or median.
 */
#include "process_stats.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bench {

namespace {

std::string procPath(pid_t pid, const std::string &rest) {
    return "/proc/" + std::to_string(pid) + "/" + rest;
}

// The number after `field` in a /proc status file, or -1.
long statusField(const std::string &path, const std::string &field) {
    // Lines are matched by prefix, which is why callers pass the field with its colon. strtol
    // skips the blanks after it, so "VmHWM:\t  20480 kB" gives 20480.
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

std::vector<std::string> directoryEntries(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        // Names starting with a dot are skipped, which drops "." and "..". Entries in task and fd
        // are numbers.
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

} // namespace

double processCpuSeconds(pid_t pid) {
    std::ifstream stat(procPath(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: count from its end.
    std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    // end + 2 skips the ')' and the space after it, so the stream begins at the state field,
    // counted as number 3.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long user = 0, system = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            user = std::stol(field);
        if (number == 15)
            system = std::stol(field);
    }
    // utime and stime are in clock ticks. For example, 250 + 50 ticks at 100 ticks a second give
    // 3.0 s.
    return static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
}

double liveThreadsCpuSeconds(pid_t pid) {
    double total = 0;
    for (const std::string &task : directoryEntries(procPath(pid, "task"))) {
        // The first number in schedstat is the thread's time on the CPU in nanoseconds. A thread
        // that ends between listing and reading adds nothing.
        std::ifstream schedstat(procPath(pid, "task/" + task + "/schedstat"));
        double nanoseconds = 0;
        if (schedstat >> nanoseconds)
            total += nanoseconds / 1e9;
    }
    return total;
}

long voluntarySwitches(pid_t pid) {
    long total = 0;
    for (const std::string &task : directoryEntries(procPath(pid, "task")))
        total += std::max(
            0L, statusField(procPath(pid, "task/" + task + "/status"), "voluntary_ctxt_switches:"));
    return total;
}

double peakRssMegabytes(pid_t pid) {
    // status gives kB, so 153,600 kB / 1024 reads as 150 MB.
    return std::max(0L, statusField(procPath(pid, "status"), "VmHWM:")) / 1024.0;
}

double rssMegabytes(pid_t pid) {
    return std::max(0L, statusField(procPath(pid, "status"), "VmRSS:")) / 1024.0;
}

void resetPeakRss(pid_t pid) {
    std::ofstream(procPath(pid, "clear_refs")) << "5";
}

bool holdsFile(pid_t pid, const std::string &path) {
    const std::string fds = procPath(pid, "fd");
    for (const std::string &fd : directoryEntries(fds)) {
        char target[4096];
        // readlink writes no terminating NUL, so the string is built from the returned length.
        ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, length) == path)
            return true;
    }
    return false;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is floor(p × n), capped at n − 1. With 10 values, p = 0.99 picks index 9, the
    // largest. The median picks index 5, the upper of the two middle values.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

} // namespace bench
