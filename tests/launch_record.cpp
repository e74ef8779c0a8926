// SPDX-License-Identifier: MIT
// Stands in for a program of a server pack, or for the desktop's link handler, in every suite and
// in the benchmark: records each launch of it.
// - LAUNCH_LOG, a file: one line appended, "<ns> <start> <pid> <program> <arguments>": the time it
//   began on the monotonic clock in ns (read first thing, and the program is linked statically, so
//   that the benchmark reads when the launch arrived, not how long a loader took), the kernel's
//   own time of its creation in clock ticks, its process id, and the program relative to the log's
//   folder (the pack's) when it lies there.
// - LAUNCH_REPORTS, a folder: a file named by the same ns holding what the program was given, one
//   item a line: "fd N TARGET" for each open descriptor, "pid", "session", "cwd", "arg" (one each).
// The order of launches: see LaunchOrder in the suites' support and `launches` in the end-to-end
// harness.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

// What the program was given: descriptors first, before it opens any of its own.
std::string Report(int argc, char **argv)
{
    std::string report;
    DIR *fds = opendir("/proc/self/fd");
    const int own = fds ? dirfd(fds) : -1;
    while (dirent *entry = fds ? readdir(fds) : nullptr) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) < 0)
            continue;
        report += std::string("fd ") + entry->d_name + " " + target + "\n";
    }
    if (fds)
        closedir(fds);
    char folder[4096] = {};
    report += "pid " + std::to_string(getpid()) + "\n";
    report += "session " + std::to_string(getsid(0)) + "\n";
    report += std::string("cwd ") + (getcwd(folder, sizeof folder) ? folder : "?") + "\n";
    for (int i = 1; i < argc; ++i)
        report += std::string("arg ") + argv[i] + "\n";
    return report;
}

// Appears whole or not at all, so that a suite can wait for it.
bool WriteWhole(const std::string &path, const std::string &text)
{
    const std::string partial = path + ".part";
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written && std::rename(partial.c_str(), path.c_str()) == 0;
}

// One write on an O_APPEND descriptor: lines of launches made together never interleave.
bool Append(const char *log, const std::string &line)
{
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return close(fd) == 0 && written;
}

// When the kernel made this process, in clock ticks since boot: the 22nd field of its stat line,
// counted after the name, which may hold blanks and parentheses.
std::string StartTicks()
{
    char stat[1024] = {};
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t size = fd < 0 ? -1 : read(fd, stat, sizeof stat - 1);
    if (fd >= 0)
        close(fd);
    const char *field = size > 0 ? std::strrchr(stat, ')') : nullptr;
    for (int i = 2; field && i < 22; ++i)
        field = std::strchr(field + 1, ' ');
    return field ? std::string(field + 1, std::strcspn(field + 1, " ")) : "0";
}

} // namespace

int main(int argc, char **argv)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string stamp = std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec);
    const std::string report = Report(argc, argv);
    const char *log = std::getenv("LAUNCH_LOG");
    const char *reports = std::getenv("LAUNCH_REPORTS");
    if (!log && !reports)
        return 1; // a stand-in that records nothing would let a suite pass on nothing

    bool recorded = true;
    if (reports)
        recorded = WriteWhole(std::string(reports) + "/" + stamp, report);
    if (log) {
        std::string program = argv[0];
        const char *slash = std::strrchr(log, '/');
        const std::string folder(log, slash ? slash + 1 - log : 0);
        if (!folder.empty() && program.compare(0, folder.size(), folder) == 0)
            program.erase(0, folder.size());
        std::string line =
            stamp + " " + StartTicks() + " " + std::to_string(getpid()) + " " + program;
        for (int i = 1; i < argc; ++i)
            line += std::string(" ") + argv[i];
        recorded = Append(log, line + "\n") && recorded;
    }
    return recorded ? 0 : 1;
}
