// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// The end of the desktop session as it reaches a program without asking: SIGTERM or SIGHUP (logout,
// kill), SIGINT (Ctrl+C in a terminal), or the display connection lost (the display server gone).
// Each runs onEnd once, from the event loop; a lost display then ends the process with 0 at once,
// since the toolkit cannot go on without it.
void WatchSessionEnd(std::function<void()> onEnd);
