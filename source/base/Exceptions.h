// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The platform's exception class and the descendants the utility names. Everything the utility
// shows of an error is the message; the class only decides who catches it. Where the platform knows
// what the user can do about the error, it adds that as advice, a line shown under the message.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message, const QString &advice = QString())
        : message_(message), advice_(advice), utf8_(message.toUtf8())
    {
    }
    const QString &Message() const { return message_; }
    const QString &Advice() const { return advice_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QString advice_;
    QByteArray utf8_;
};

class ESocketError : public Exception
{
    using Exception::Exception;
};

class ERegistryException : public Exception
{
    using Exception::Exception;
};

class EReadError : public Exception
{
    using Exception::Exception;
};

class EInvalidOperation : public Exception
{
    using Exception::Exception;
};

class EOutOfResources : public Exception
{
    using Exception::Exception;
};

// The silent abort: caught like the others, never shown.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QString()) {}
};
