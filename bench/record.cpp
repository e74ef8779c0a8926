// SPDX-License-Identifier: MIT
// A program of the recording pack: appends "<monotonic ns> <argv0> <arguments>" to the file named
// by BENCH_LAUNCH_LOG. The time is taken first thing, and the program is linked statically, so the
// record says when the launch arrived, not how long a loader took.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char *log = std::getenv("BENCH_LAUNCH_LOG");
    if (!log)
        return 1;
    char line[4096];
    int length = std::snprintf(line, sizeof line, "%lld", now.tv_sec * 1000000000LL + now.tv_nsec);
    for (int i = 0; i < argc && length < static_cast<int>(sizeof line) - 2; ++i)
        length += std::snprintf(line + length, sizeof line - length - 1, " %s", argv[i]);
    if (length > static_cast<int>(sizeof line) - 2)
        length = static_cast<int>(sizeof line) - 2; // cut, as snprintf did
    line[length++] = '\n';
    // One write on an O_APPEND descriptor: records of concurrent launches never interleave.
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line, length) != length)
        return 1;
    close(fd);
    return 0;
}
