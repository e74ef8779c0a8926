// SPDX-License-Identifier: MIT
#include "system/InstanceGuard.h"

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// $XDG_RUNTIME_DIR, else a folder of our own in the temporary folder ($TMPDIR, else /tmp) that
// only this user can enter.
QByteArray RuntimeFolder()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return QByteArray(xdg);

    const char *tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path, so a relative one never makes the folder
    // depend on the current folder.
    QByteArray folder =
        QByteArray(tmp && *tmp == '/' ? tmp : "/tmp") + "/malvorin-" + QByteArray::number(getuid());
    if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // lstat rather than stat means a link planted at that name is refused: the entry itself must
    // be a folder of this user with no access for group or others.
    struct stat st;
    if (lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

} // namespace

struct TInstanceGuard::Marker {
    int fd;
    ~Marker() { close(fd); }
};

TInstanceGuard::TInstanceGuard(const QString &name)
{
    const QByteArray folder = RuntimeFolder();
    if (folder.isEmpty())
        return;
    const QByteArray path = folder + '/' + name.toUtf8();
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // LOCK_NB fails at once when another copy holds the lock, instead of waiting; Acquired then
    // reads false.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    // Marker owns the descriptor, and closing it releases the lock.
    marker_.reset(new Marker{fd});
}

TInstanceGuard::~TInstanceGuard() = default;
