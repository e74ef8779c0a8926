// SPDX-License-Identifier: MIT
// A program for the shell-launch tests to start: it writes what it was given (its descriptors,
// their targets, its process and session ids, its folder and its arguments) to the file named by
// LAUNCH_REPORT.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> lines;
    DIR *fds = opendir("/proc/self/fd");
    const int own = dirfd(fds);
    while (dirent *entry = readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        readlink(link.c_str(), target, sizeof target - 1);
        lines.push_back(std::string("fd ") + entry->d_name + " " + target);
    }
    closedir(fds);
    char folder[4096] = {};
    lines.push_back(std::string("pid ") + std::to_string(getpid()));
    lines.push_back(std::string("session ") + std::to_string(getsid(0)));
    lines.push_back(std::string("cwd ") + getcwd(folder, sizeof folder));
    for (int i = 1; i < argc; ++i)
        lines.push_back(std::string("arg ") + argv[i]);

    const char *report = std::getenv("LAUNCH_REPORT");
    if (!report)
        return 1;
    const std::string partial = std::string(report) + ".part";
    FILE *out = std::fopen(partial.c_str(), "w");
    for (const std::string &line : lines)
        std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
    // Appears whole or not at all, so the test can wait for it.
    return std::rename(partial.c_str(), report) == 0 ? 0 : 1;
}
