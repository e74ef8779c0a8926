// SPDX-License-Identifier: MIT
// The Windows side of what the suites share (testsupport.h): a fresh per-user registry for each
// suite.
#include "testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace
{

const char *const TemporaryUser = "Software\\Malvorin tests";

void RestoreUser()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, TemporaryUser);
}

} // namespace

// HKEY_CURRENT_USER is mapped to an empty key of its own for the life of the suite, so that no
// test meets another's values or touches the user's own.
void UseTemporaryHome()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, TemporaryUser);
    HKEY home = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, TemporaryUser, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &home, nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, home) != ERROR_SUCCESS) {
        std::fputs("cannot map HKEY_CURRENT_USER to a key of the suite's own\n", stderr);
        std::exit(1);
    }
    RegCloseKey(home);
    std::atexit(RestoreUser);
}
