// SPDX-License-Identifier: MIT
#include "system/SessionEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

std::function<void()> ending;
int signalPipe[2] = {-1, -1};
QtMessageHandler toolkitHandler = nullptr;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

// The toolkit says so in a warning when it lost the display, and then ends the process with an
// error: the servers are stopped first, and the end is a normal one.
void WatchDisplayLoss(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (toolkitHandler)
        toolkitHandler(type, context, message);
    const bool lost = message.startsWith(QLatin1String("The X11 connection broke")) ||
                      message.startsWith(QLatin1String("The Wayland connection"));
    if (type != QtWarningMsg || !lost)
        return;
    if (ending)
        ending();
    _exit(0);
}

} // namespace

void WatchSessionEnd(std::function<void()> onEnd)
{
    ending = std::move(onEnd);
    toolkitHandler = qInstallMessageHandler(WatchDisplayLoss);

    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte;
        while (read(signalPipe[0], &byte, 1) > 0) {
        }
        notifier->setEnabled(false); // once is enough: the run is ending
        if (ending)
            ending();
    });
    struct sigaction action {
    };
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // One ignored on purpose stays ignored (nohup, a background job's SIGINT).
        struct sigaction before {
        };
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}
