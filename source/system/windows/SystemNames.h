// SPDX-License-Identifier: MIT
#pragma once

// The names the windows use for the system's things are the API's own: the show commands of a
// launch (SW_*), the message box flags (MB_*), ShellExecute. The layer's functions of those names
// take the toolkit's types, so they are overloads of the API's, which the macros name alike.
#include <windows.h>

#include <shellapi.h>
