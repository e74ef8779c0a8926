// SPDX-License-Identifier: MIT
#include "system/SessionEnd.h"

#include <QCoreApplication>

// Windows ends the session with WM_ENDSESSION once every program answered its query, or at once
// when the end is forced; Qt then announces the end of the run. A quit of our own announces it too,
// after the event loop has ended: onEnd is then left with nothing to do.
void WatchSessionEnd(std::function<void()> onEnd)
{
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), std::move(onEnd));
}
