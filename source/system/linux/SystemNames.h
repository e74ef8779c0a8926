// SPDX-License-Identifier: MIT
#pragma once

// The names the windows use for the system's things, as Windows has them: the show commands of a
// launch and the message box flags. Here they are this layer's own.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr int MB_OK = 0x00;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONINFORMATION = 0x40;
