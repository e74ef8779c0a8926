// SPDX-License-Identifier: MIT
// What the suites share on every system: the recorder of message boxes.
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxRecorder::MessageBoxRecorder()
{
    connect(&timer_, &QTimer::timeout, this, &MessageBoxRecorder::Look);
    // Polls every 10 ms because the timer also fires inside the event loop of a modal box, so a
    // box is seen while the utility still waits on it.
    timer_.start(10);
}

void MessageBoxRecorder::Look()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible() || box->property("recorded").toBool())
            continue;
        // Marked before whileShown runs, so a tick that fires while it is running skips this box
        // instead of recording it twice.
        box->setProperty("recorded", true);
        const Box shown{box->windowTitle(), box->text(), box->icon()};
        boxes.append(shown);
        if (whileShown)
            whileShown(shown);
        // whileShown may already have closed the box; only a box still up is answered with Ok.
        if (box->isVisible())
            box->button(QMessageBox::Ok)->click();
    }
}
