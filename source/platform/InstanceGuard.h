// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The single-instance marker: on Windows a named mutex; elsewhere an exclusive lock on a file of
// that name in the user's runtime folder. The kernel releases either when the process ends, however
// it ends.
class TInstanceGuard
{
public:
    explicit TInstanceGuard(const QString &name);
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard &) = delete;
    TInstanceGuard &operator=(const TInstanceGuard &) = delete;

    // False when another copy holds the marker or the marker could not be made at all.
#ifdef Q_OS_WIN
    bool Acquired() const
    {
        return mutex_ != nullptr;
    }

private:
    void *mutex_ = nullptr; // HANDLE
#else
    bool Acquired() const
    {
        return fd_ >= 0;
    }

private:
    int fd_ = -1;
#endif
};
