// SPDX-License-Identifier: MIT
// In-process timings of the two handlers the user waits on: the menu's opening handler (one read of
// the running flag) and the port probe; and what 10,000 probes leave behind. Run by bench/run in a
// private network (port 80 is ours), with a display and a tray host, from a recording pack.
// Prints "name value" lines.
#include "Unit1.h"
#include "Unit2.h"
#include "window/Application.h"
#include "window/PopupMenu.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

long long Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Microseconds of each call, after a few untimed ones.
template <typename F> std::vector<double> Time(int count, F &&call)
{
    for (int i = 0; i < 20; ++i)
        call();
    std::vector<double> times;
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        const long long start = Now();
        call();
        times.push_back(static_cast<double>(Now() - start) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times;
}

void Report(const char *name, const std::vector<double> &sorted)
{
    const auto at = [&](double q) { return sorted[static_cast<size_t>(q * (sorted.size() - 1))]; };
    std::printf("%s_median_us %.1f\n%s_p90_us %.1f\n", name, at(0.5), name, at(0.9));
}

int Descriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::System)
                                .size());
}

// TCP sockets of this network namespace, and those of them that listen.
std::pair<int, int> TcpSockets()
{
    int all = 0, listening = 0;
    for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            ++all;
            if (line.simplified().split(' ').value(3) == "0A")
                ++listening;
        }
    }
    return {all, listening};
}

} // namespace

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    try {
        application.Initialize();
        application.Title = QStringLiteral("Malvorin");
        application.CreateForm(Form1);
        application.CreateForm(Form2);

        Report("popup", Time(5000, [] { Form1->PopupMenu1Popup(Form1->PopupMenu1); }));
        // The start at creation launched the recording pack's programs: their ends are taken in
        // first, so that the count below sees only what the probes leave, not the follows closed.
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        const int descriptorsBefore = Descriptors();
        const auto [socketsBefore, listenersBefore] = TcpSockets();
        Report("probe", Time(10000, [] { Form1->ProbePort80(); }));
        const auto [socketsAfter, listenersAfter] = TcpSockets();
        std::printf("probe_descriptors_left %d\n", Descriptors() - descriptorsBefore);
        std::printf("probe_sockets_left %d\n", socketsAfter - socketsBefore);
        std::printf("probe_listeners_left %d\n", listenersAfter - listenersBefore);
    } catch (const Exception &e) {
        std::fprintf(stderr, "bench_micro: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
