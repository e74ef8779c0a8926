// SPDX-License-Identifier: MIT
#pragma once

// What the suites of every system share: a private per-user store, a recorder that answers the
// utility's message boxes, and the suites' entry. Each system adds its own
// (linux/LinuxTestSupport.h).

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Gives the suite a per-user store of its own before anything reads it, so no test touches the
// user's: on Linux a fresh home (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR; Qt keeps the settings path
// for the life of the process), on Windows a fresh HKEY_CURRENT_USER.
void UseTemporaryHome();

// Answers every message box of the utility as soon as it shows, and keeps what it showed.
class MessageBoxRecorder : public QObject
{
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };
    MessageBoxRecorder();
    QList<Box> boxes;
    // Runs while the box is up, before it is answered.
    std::function<void(const Box &)> whileShown;

private:
    void Look();
    QTimer timer_;
};

// The entry of a suite: sets up what it asks for before the application object exists.
#define MALVORIN_TEST_MAIN(TestClass, setUp)                                                       \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        setUp;                                                                                     \
        TApplication application(argc, argv);                                                      \
        application.Initialize();                                                                  \
        application.Title = QStringLiteral("Malvorin");                                            \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
