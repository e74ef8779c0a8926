// SPDX-License-Identifier: MIT
// Holds a named kernel object until it is ended: "hold mutex NAME" or "hold event NAME", as
// another copy of the utility, or another program that took the name, would.
#include <cstring>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    HANDLE object = std::strcmp(argv[1], "event") == 0 ? CreateEventA(nullptr, TRUE, FALSE, argv[2])
                                                       : CreateMutexA(nullptr, FALSE, argv[2]);
    if (!object)
        return 1;
    Sleep(INFINITE);
    return 0;
}
