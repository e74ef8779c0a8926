// SPDX-License-Identifier: MIT
#include "Unit1.h"
#include "Unit2.h"
#include "system/InstanceGuard.h"
#include "window/Application.h"

int main(int argc, char *argv[])
{
    // The guard comes first: starting the toolkit already creates a missing runtime folder, which
    // would hide that the lock cannot be taken there.
    const TInstanceGuard guard(QStringLiteral("Malvorin"));
    TApplication application(argc, argv);

    if (!guard.Acquired()) {
        Application->MessageBox(QStringLiteral("Malvorin est déjà en cours d'éxecution"),
                                QStringLiteral("Information"), MB_OK | MB_ICONINFORMATION);
        return 0;
    }

    try {
        Application->Initialize();
        Application->Title = QStringLiteral("Malvorin");
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->Run();
    } catch (const Exception &e) {
        Application->ShowException(e);
    }
    return 0;
}
