// SPDX-License-Identifier: MIT
// Stands in for a program of the server pack, and for the browser and the mail program: appends
// one line to the file named by MALVORIN_RECORD, telling how and when it was started:
//   <program, relative to the current folder>|<arguments>|show=<show command or "none">|<folder>|
//   <creation time, in 100 ns>
// and stays up for MALVORIN_RECORD_STAY milliseconds, if set, as a server would. Programs started
// one after the other write in whatever order they get to run: the creation time gives the order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

// The command line after the program's own name, as the program was given it.
static const char *Arguments(const char *line)
{
    if (*line == '"') {
        line = std::strchr(line + 1, '"');
        line = line ? line + 1 : "";
    } else {
        while (*line && *line != ' ')
            ++line;
    }
    while (*line == ' ')
        ++line;
    return line;
}

int main()
{
    const char *log = std::getenv("MALVORIN_RECORD");
    if (!log)
        return 1;
    char program[MAX_PATH] = "";
    char folder[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, sizeof program);
    GetCurrentDirectoryA(sizeof folder, folder);
    const size_t length = std::strlen(folder);
    const char *relative = program;
    if (_strnicmp(program, folder, length) == 0 && program[length] == '\\')
        relative = program + length + 1;

    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    char show[16] = "none";
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        std::snprintf(show, sizeof show, "%u", static_cast<unsigned>(startup.wShowWindow));

    // Appended whole, under an exclusive open, so lines of programs started together never mix.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileA(log, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE)
            Sleep(10);
    }
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const unsigned long long creation =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

    char line[4 * MAX_PATH];
    const int size = std::snprintf(line, sizeof line, "%s|%s|show=%s|%s|%llu\r\n", relative,
                                   Arguments(GetCommandLineA()), show, folder, creation);
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);

    const char *stay = std::getenv("MALVORIN_RECORD_STAY");
    if (stay)
        Sleep(static_cast<DWORD>(std::atoi(stay)));
    return 0;
}
