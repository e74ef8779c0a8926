// SPDX-License-Identifier: MIT
#include "platform/InstanceGuard.h"

#include <windows.h>

// A named mutex, never acquired: only its existence marks a running copy. The name is taken
// as it is, with no namespace prefix, so the marker is the session's own.
TInstanceGuard::TInstanceGuard(const QString &name)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.toLocal8Bit().constData());
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    mutex_ = mutex;
}

TInstanceGuard::~TInstanceGuard()
{
    if (mutex_)
        CloseHandle(mutex_);
}
