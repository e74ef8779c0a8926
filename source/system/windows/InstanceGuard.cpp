// SPDX-License-Identifier: MIT
#include "system/InstanceGuard.h"

#include <windows.h>

struct TInstanceGuard::Marker {
    HANDLE mutex;
    ~Marker() { CloseHandle(mutex); }
};

// A named mutex, never acquired: only its existence marks a running copy. The name is taken
// as it is, with no namespace prefix, so the marker is the session's own.
TInstanceGuard::TInstanceGuard(const QString &name)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.toLocal8Bit().constData());
    if (!mutex)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    marker_.reset(new Marker{mutex});
}

TInstanceGuard::~TInstanceGuard() = default;
