// SPDX-License-Identifier: MIT
#pragma once

// The names the windows use for the system's things, as Windows has them: the show commands of a
// launch and the message box flags. Each system gives them in its folder
// (system/linux/SystemNames.h, system/windows/SystemNames.h); CMake, which chooses the folder,
// names that file here.
#include SYSTEM_NAMES_HEADER
