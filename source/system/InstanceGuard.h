// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>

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
    bool Acquired() const { return marker_ != nullptr; }

private:
    struct Marker; // the system's own, released when it goes
    std::unique_ptr<Marker> marker_;
};
