// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>

// The per-user store: one key of named string values, kept for the organisation in the user's
// config folder ($XDG_CONFIG_HOME/<organisation>.conf, never a system-wide one). An accessor lives
// for one access: nothing is cached between two of them. A file that is not one to read and write
// (a folder, a FIFO, a link to somebody else's file) reads as empty and refuses writes.
class TRegistry
{
public:
    // Opens the key, creating it when missing; a key that cannot be created shows only in what the
    // next read or write does.
    explicit TRegistry(const QString &organisation);
    ~TRegistry();

    // The text of the value, up to its first zero character; empty text when absent or empty.
    // Raises ERegistryException when the value holds data of another kind than text.
    QString ReadString(const QString &name) const;
    // Stores the value as text, replacing the file atomically and durably: after a crash or a power
    // loss it holds the values from before the write or from after it. Other values are kept.
    // Raises ERegistryException when the store cannot be written.
    void WriteString(const QString &name, const QString &value) const;

private:
    struct Store; // what each system keeps open for the accessor; none when it cannot be used
    QString path_;
    std::unique_ptr<Store> store_;
};
