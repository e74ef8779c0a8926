// SPDX-License-Identifier: MIT
// The application object: the standard exception display and the message box.
#include "testsupport.h"
#include "window/Application.h"

#include <QTest>
#include <stdexcept>

class ApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The rows show that a dot is appended only when the last character's code is above '.'
        // (U+002E). A ',' (U+002C) stays as it is, a '/' (U+002F) gets a dot, and an empty message
        // stays empty.
        QTest::newRow("ends with a dot") << QStringLiteral("Fini.") << QStringLiteral("Fini.");
        QTest::newRow("ends with a quote")
            << QStringLiteral("Type de données incorrect pour 'LServeur'")
            << QStringLiteral("Type de données incorrect pour 'LServeur'");
        QTest::newRow("ends with !") << QStringLiteral("Non !") << QStringLiteral("Non !");
        QTest::newRow("ends with a blank") << QStringLiteral("Non ") << QStringLiteral("Non ");
        QTest::newRow("ends with a comma, below the dot")
            << QStringLiteral("a,") << QStringLiteral("a,");
        QTest::newRow("ends with a slash, above the dot")
            << QStringLiteral("a/") << QStringLiteral("a/.");
        QTest::newRow("ends with a digit")
            << QStringLiteral("port 80") << QStringLiteral("port 80.");
        QTest::newRow("ends with a letter")
            << QStringLiteral("Impossible de rendre modale une fenêtre visible")
            << QStringLiteral("Impossible de rendre modale une fenêtre visible.");
        QTest::newRow("ends with an accented letter")
            << QStringLiteral("Déjà démarré") << QStringLiteral("Déjà démarré.");
        QTest::newRow("empty") << QString() << QString();
    }
    void displayText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ExceptionDisplayText(message), shown);
    }

    // The display goes through the message box: the title as caption, the error icon.
    void exceptionShownWithTitleAndErrorIcon()
    {
        // The recorder records the boxes requested while it exists instead of showing them.
        MessageBoxRecorder recorder;
        Application->ShowException(EReadError(
            QStringLiteral("Erreur lors de la lecture de t.Visible: Cannot Create System Shell "
                           "Notification Icon")));
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes[0].caption, QStringLiteral("Malvorin"));
        // The dot is added because the message ends with a letter.
        QCOMPARE(recorder.boxes[0].text,
                 QStringLiteral("Erreur lors de la lecture de t.Visible: Cannot Create System "
                                "Shell Notification Icon."));
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Critical);
    }

    void abortIsNeverShown()
    {
        MessageBoxRecorder recorder;
        Guarded([] { throw EAbort(); });
        // The short wait lets any queued display run, so the empty check is not made too early.
        QTest::qWait(50);
        QVERIFY(recorder.boxes.isEmpty());
    }

    // What escapes a guarded handler is shown and the caller goes on, whatever was thrown: nothing
    // may cross the event loop.
    void guardedHandlerShowsAndGoesOn_data()
    {
        // kind selects what escapes: 0 the platform's error class, 1 a standard exception, 2 a
        // plain int that carries no message.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the platform's error")
            << 0 << QStringLiteral("Echec à la définition des données pour 'LServeur'");
        // The standard exception's what() text gets the closing dot; the first row's message ends
        // with a quote and gets none.
        QTest::newRow("a standard exception") << 1 << QStringLiteral("vector::_M_range_check.");
        QTest::newRow("anything else") << 2 << QStringLiteral("Erreur inconnue.");
    }
    void guardedHandlerShowsAndGoesOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        MessageBoxRecorder recorder;
        Guarded([kind] {
            if (kind == 0)
                throw ERegistryException(
                    QStringLiteral("Echec à la définition des données pour 'LServeur'"));
            if (kind == 1)
                throw std::out_of_range("vector::_M_range_check");
            throw 42;
        });
        // Each escaping exception produces exactly one box, always with the error icon and the
        // same caption.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes[0].caption, QStringLiteral("Malvorin"));
        QCOMPARE(recorder.boxes[0].text, shown);
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Critical);
    }

    void informationBox()
    {
        MessageBoxRecorder recorder;
        Application->MessageBox(QStringLiteral("Malvorin est déjà en cours d'éxecution"),
                                QStringLiteral("Information"), MB_OK | MB_ICONINFORMATION);
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes[0].caption, QStringLiteral("Information"));
        QCOMPARE(recorder.boxes[0].text, QStringLiteral("Malvorin est déjà en cours d'éxecution"));
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Information);
    }
};

MALVORIN_TEST_MAIN(ApplicationTest, UseTemporaryHome())
#include "tst_application.moc"
