// SPDX-License-Identifier: MIT
#pragma once

// What the Linux suites add: the settings file, a private network, a display with a real tray host,
// a recording server pack, port holders and descriptor counts.

#include "testsupport.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

QString ConfigFile(); // $XDG_CONFIG_HOME/Quellbrook.conf
void WriteConfig(const QByteArray &content);
QByteArray ReadConfig();

// Moves the process into a network namespace of its own, with loopback up, so that port 80 is
// ours. False when the system refuses (not root).
bool EnterPrivateNetwork();

// Starts Xvfb and trayer for this process, which then uses the xcb platform. The two end with the
// process, and leave nothing behind. Called before EnterPrivateNetwork: the display must be made in
// the machine's network namespace, where the X server sees which displays are taken.
void StartDisplayWithTray();

// Starts a session bus of this process's own, with no tray watcher on it (sni_watcher.py stands in
// for one where a test asks), and points DBUS_SESSION_BUS_ADDRESS at it; it dies with the process.
// Called after StartDisplayWithTray, which takes the desktop's bus away.
void StartSessionBus();

// A folder laid out like a server pack whose programs are the suites' recording program, which
// appends "<time> <program> <arguments>" to a log, so a test sees what was launched, in which order
// and with which arguments.
class RecordingPack
{
public:
    RecordingPack();
    ~RecordingPack();
    QString Folder() const { return dir_.path(); }
    // Everything launched from this pack so far, in launch order, each "<program relative to the
    // pack> <args>". A launch is under way once the utility's call returns: this first waits for
    // every program of the pack still running to have written its record and ended.
    QStringList Launches() const;

private:
    void Settle() const;
    QTemporaryDir dir_;
};

// A listening TCP socket held by "another program", on the given address and port: IPv4, or IPv6
// and dual-stack ("::"); with a socket option set to 1 before the bind (SO_REUSEADDR, ...), if any.
class PortHolder
{
public:
    PortHolder(const char *address, int port, int option = 0);
    ~PortHolder();
    bool Listening() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// Takes the right to bind ports below 1024 away from this thread, or gives it back.
void BindServiceRight(bool granted);

// The number of open descriptors of this process.
int OpenDescriptors();
