// SPDX-License-Identifier: MIT
// The about window driven by real mouse and key events through its window, the way the platform
// delivers them to the labels and the picture.

#include "Unit2.h"
#include "window/Application.h"
#include "window/Pictures.h"

#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace
{

// Each site address is both the text its label must show and the exact string the recorder must
// receive when that label is clicked.
const QString ScriptSite = QStringLiteral("https://scripts.quellbrook.example");
const QString OfficialSite = QStringLiteral("https://quellbrook.example");

// Links leave the machine: the desktop's handler is replaced by a recorder for these schemes.
// It also notes how a watched label looked when the link opened.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the desktop services for http, https and mailto, as text and in the
    // order opened; init empties it, so each test function starts with none.
    QStringList opened;
    // The label to snapshot when a link opens; null means no snapshot is taken. The recorder does
    // not own it.
    const QWidget *watched = nullptr;
    QColor colorAtOpening;
    QPoint placeAtOpening;

public Q_SLOTS:
    // QDesktopServices calls this slot by the name "open" given in initTestCase, so renaming it
    // stops every link from reaching the recorder.
    void open(const QUrl &url)
    {
        opened.append(url.toString());
        // The snapshot is taken at the moment of opening, so a test can tell whether the link
        // opened before or after the release restored the label's look.
        if (watched) {
            colorAtOpening = watched->palette().color(QPalette::WindowText);
            placeAtOpening = watched->pos();
        }
    }
};

// The link tests read the pressed or released state from this palette colour: red (255, 0, 0)
// while pressed, white (255, 255, 255) after a release that restores the label.
QColor FontColor(const QWidget *label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private:
    // Created in init and deleted in cleanup, so each test function starts from a new window whose
    // labels sit as the form file places them; showingAgain relies on that one form being reused
    // across its two showings.
    TForm2 *form = nullptr;
    // A member, so it lives for the whole run in which initTestCase registers it as the handler.
    LinkRecorder links;
    // The controls by their names, for tables of gestures.
    QHash<QString, TGraphicControl *> controls;

    // Events are sent to the QWindow rather than to the widget, so Qt picks the child under the
    // point and applies mouse grabs, as it does for real input.
    QWindow *Window() const { return form->windowHandle(); }

    // Where a gesture aims: the middle of a label, a bare part of the picture, or a point beyond
    // the window.
    QPoint At(const QString &name) const
    {
        // "outside" is 30 pixels beyond the bottom-right corner: for the 380×302 window it is
        // (410, 332).
        if (name == QStringLiteral("outside"))
            return QPoint(form->width() + 30, form->height() + 30);
        if (name == QStringLiteral("fond"))
            return QPoint(40, 150); // where no label covers it
        // The geometry is read at call time, so a credit that a press has shifted gives a shifted
        // centre. creditPress therefore takes the centre before pressing. The name must be a key
        // of controls.
        return controls.value(name)->geometry().center();
    }

    // Every text of the window (the picture aside).
    QList<const TLabel *> Labels() const
    {
        // findChildren searches the whole subtree and the dynamic_cast keeps only TLabel children;
        // any other child is skipped.
        QList<const TLabel *> labels;
        for (const QWidget *child : form->findChildren<QWidget *>())
            if (const auto *label = dynamic_cast<const TLabel *>(child))
                labels.append(label);
        return labels;
    }

    // The one label showing TEXT, or none if no label or more than one shows it.
    const TLabel *Shown(const QString &text) const
    {
        // Returning null for duplicates as well as for no match means that a QVERIFY on the result
        // also checks that each text appears exactly once.
        const TLabel *found = nullptr;
        for (const TLabel *label : Labels()) {
            if (label->text() != text)
                continue;
            if (found)
                return nullptr;
            found = label;
        }
        return found;
    }

    void Show()
    {
        form->show();
        // Waiting for exposure makes later grabs, childAt lookups and synthetic events act on a
        // mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    // A move comes before each press, because hover state and the control under the pointer are
    // updated by moves; Click keeps the order move, press, release.
    void MoveTo(const QString &name) { QTest::mouseMove(Window(), At(name)); }
    void Press(const QString &name, Qt::MouseButton button)
    {
        QTest::mousePress(Window(), button, {}, At(name));
    }
    void Release(const QString &name, Qt::MouseButton button)
    {
        QTest::mouseRelease(Window(), button, {}, At(name));
    }
    void Click(const QString &name, Qt::MouseButton button = Qt::LeftButton)
    {
        MoveTo(name);
        Press(name, button);
        Release(name, button);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // These schemes are redirected once for the whole run, so no test opens a real browser or
        // mail client; cleanupTestCase removes the handlers again.
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        // The recorder outlives the forms, so links opened and a label watched by an earlier test
        // are cleared here.
        links.opened.clear();
        links.watched = nullptr;
        // The global Application must already exist here; main creates the TApplication before the
        // tests run.
        form = new TForm2(Application->Owner());
        // The table maps the names used in data rows to this form's controls and must be rebuilt
        // for each new form.
        controls = {
            {QStringLiteral("fond"), form->fond},       {QStringLiteral("Label1"), form->Label1},
            {QStringLiteral("Label2"), form->Label2},   {QStringLiteral("Label3"), form->Label3},
            {QStringLiteral("Label4"), form->Label4},   {QStringLiteral("Label5"), form->Label5},
            {QStringLiteral("Label6"), form->Label6},   {QStringLiteral("Label7"), form->Label7},
            {QStringLiteral("Label8"), form->Label8},   {QStringLiteral("Label9"), form->Label9},
            {QStringLiteral("Label10"), form->Label10}, {QStringLiteral("Label11"), form->Label11}};
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    void window()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("A Propos de Quellbrook (Malvorin)"));
        QVERIFY(form->windowFlags().testFlag(Qt::Tool));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes make the window impossible to resize; the picture fills
        // it exactly.
        QCOMPARE(form->minimumSize(), QSize(380, 302));
        QCOMPARE(form->maximumSize(), QSize(380, 302));
        QCOMPARE(form->fond->geometry(), QRect(0, 0, 380, 302));
        const QList<QSize> iconSizes = form->windowIcon().availableSizes();
        QVERIFY(iconSizes.contains(QSize(16, 16)));
        QVERIFY(iconSizes.contains(QSize(32, 32)));
        // Creating the form does not show it.
        QVERIFY(!form->isVisible());
    }

    // What the window shows, as a user meets it: each text once and whole, on one line, on the
    // plain part of the picture below its title, where nothing covers it; the pointing hand over it
    // exactly when a click opens something, and what a left click on it does.
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opens"); // empty: the click closes the window instead

        const auto mail = [](const char *name) {
            return QStringLiteral("mailto:%1@quellbrook.example").arg(QString::fromLatin1(name));
        };
        QTest::newRow("scripts") << QStringLiteral("Scripts disponibles sur : ") << QString();
        QTest::newRow("script site") << ScriptSite << ScriptSite;
        QTest::newRow("programming") << QStringLiteral("Programmation :") << QString();
        QTest::newRow("programmer") << QStringLiteral("Axel") << mail("axel");
        QTest::newRow("graphics") << QStringLiteral("Graphisme :") << QString();
        QTest::newRow("graphic designer") << QStringLiteral("Maëlle") << mail("maelle");
        QTest::newRow("help and test") << QStringLiteral("Aide et Test :") << QString();
        QTest::newRow("first tester") << QStringLiteral("Corentin") << mail("corentin");
        QTest::newRow("second tester") << QStringLiteral("Nolwenn") << mail("nolwenn");
        QTest::newRow("official") << QStringLiteral("Site officiel :") << QString();
        QTest::newRow("official site") << OfficialSite << OfficialSite;
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, opens);
        // Sizes, childAt and grabs give meaningful results only once the window is exposed.
        Show(); // labels measure their text once they can be seen

        const TLabel *label = Shown(text);
        QVERIFY(label);
        // If the size equals the size hint, the text is neither clipped nor padded.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(!label->wordWrap());
        // The rectangle covers rows 51 to 301 across the full width, which is everything below the
        // title band of the picture.
        QVERIFY(QRect(0, 51, 380, 251).contains(label->geometry()));
        for (const TLabel *other : Labels())
            if (other != label)
                QVERIFY2(!other->geometry().intersects(label->geometry()),
                         qPrintable(other->text()));
        // childAt returning the label shows that no sibling covers its centre, so a click there
        // reaches it.
        QCOMPARE(form->childAt(label->geometry().center()), label);
        QVERIFY(!label->font().underline());
        // The text is drawn: the window differs there from the bare picture.
        const QRect area = label->geometry();
        // If the grabbed area matched the same area of the bare picture, nothing would have been
        // drawn; both sides are converted to RGB32 so only pixels are compared.
        QVERIFY(form->grab(area).toImage().convertToFormat(QImage::Format_RGB32) !=
                LoadPicture(QStringLiteral(":/about/fond.pam"))
                    .toImage()
                    .copy(area)
                    .convertToFormat(QImage::Format_RGB32));
        // The cursor shape marks a link: a pointing hand exactly when the row has something to
        // open.
        QCOMPARE(label->cursor().shape(),
                 opens.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);

        const QPoint middle = label->geometry().center();
        QTest::mouseMove(Window(), middle);
        // A left click on a link opens it and leaves the window open; a left click on plain text
        // opens nothing and closes the window.
        QTest::mouseClick(Window(), Qt::LeftButton, {}, middle);
        QCOMPARE(links.opened, opens.isEmpty() ? QStringList() : QStringList{opens});
        QCOMPARE(form->isVisible(), !opens.isEmpty());
    }

    // Each name under its heading, each address under what it is: read from top to bottom, each
    // line below the one before and overlapping it sideways.
    void readingOrder_data()
    {
        QTest::addColumn<QStringList>("column");

        QTest::newRow("credits") << QStringList{
            QStringLiteral("Programmation :"), QStringLiteral("Axel"),
            QStringLiteral("Graphisme :"),     QStringLiteral("Maëlle"),
            QStringLiteral("Aide et Test :"),  QStringLiteral("Corentin"),
            QStringLiteral("Nolwenn")};
        QTest::newRow("scripts") << QStringList{QStringLiteral("Scripts disponibles sur : "),
                                                ScriptSite};
        QTest::newRow("official") << QStringList{QStringLiteral("Site officiel :"), OfficialSite};
    }

    void readingOrder()
    {
        QFETCH(QStringList, column);
        Show();

        // Each pair of neighbours is checked in turn, so a column of n texts makes n−1
        // comparisons.
        for (qsizetype i = 1; i < column.size(); ++i) {
            const TLabel *above = Shown(column[i - 1]);
            const TLabel *below = Shown(column[i]);
            QVERIFY(above && below);
            // QRect::bottom() is top + height − 1, so the condition allows labels that touch but
            // rejects labels that share a row.
            QVERIFY2(below->geometry().top() > above->geometry().bottom(), qPrintable(column[i]));
            // The closed intervals [left, right] must intersect: above spanning 10 to 100 and
            // below spanning 50 to 200 pass, because 50 ≤ 100 and 10 ≤ 200.
            QVERIFY2(below->geometry().left() <= above->geometry().right() &&
                         above->geometry().left() <= below->geometry().right(),
                     qPrintable(column[i]));
        }
    }

    // The window shows the about picture whole, unscaled (the picture itself is tst_artwork's).
    void backgroundPicture()
    {
        Show();
        // Only the picture control is grabbed, so any mismatch in size or pixels against the
        // resource reveals scaling or cropping.
        const QImage shown = form->fond->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, LoadPicture(QStringLiteral(":/about/fond.pam"))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32));
    }

    void hover_data()
    {
        // The pointer passes through the named places in order, and the two flags are the
        // underlines expected after the last move.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("scriptUnderlined");
        QTest::addColumn<bool>("officialUnderlined");

        const auto path = [](std::initializer_list<const char *> names) {
            QStringList list;
            for (const char *name : names)
                list.append(QString::fromLatin1(name));
            return list;
        };
        QTest::newRow("onto the script site") << path({"fond", "Label2"}) << true << false;
        QTest::newRow("onto the official site") << path({"fond", "Label10"}) << false << true;
        // Leaving a link does not always clear its underline; only some destinations do. Moving
        // from the official site to the text above keeps it underlined, while the same move from
        // the script site clears it.
        QTest::newRow("script site, then the text above")
            << path({"Label2", "Label1"}) << false << false;
        QTest::newRow("official site, then the text above")
            << path({"Label10", "Label11"}) << false << true;
        QTest::newRow("official site, then the script text")
            << path({"Label10", "Label1"}) << false << true;
        QTest::newRow("script site, then a heading") << path({"Label2", "Label4"}) << true << false;
        QTest::newRow("both, then the background")
            << path({"Label2", "Label10", "Label11", "fond"}) << false << false;
    }

    void hover()
    {
        QFETCH(QStringList, path);
        QFETCH(bool, scriptUnderlined);
        QFETCH(bool, officialUnderlined);
        Show();

        for (const QString &name : path)
            MoveTo(name);
        QCOMPARE(form->Label2->font().underline(), scriptUnderlined);
        QCOMPARE(form->Label10->font().underline(), officialUnderlined);
        QVERIFY(form->Label2->font().bold());
        QVERIFY(form->Label10->font().bold());
        // Hovering alone never opens anything.
        QVERIFY(links.opened.isEmpty());
    }

    void linkPress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("releaseOver");
        // colorAfter and underlinedAfter describe the label after the release. Every row first
        // expects red on the press, whatever the button.
        QTest::addColumn<QColor>("colorAfter");
        QTest::addColumn<bool>("underlinedAfter");
        QTest::addColumn<QStringList>("opened");

        const QString fond = QStringLiteral("fond");
        const QString outside = QStringLiteral("outside");
        const QString label2 = QStringLiteral("Label2");
        const QString label10 = QStringLiteral("Label10");
        const QColor white(255, 255, 255);
        const QColor red(255, 0, 0);
        QTest::newRow("left click, script site")
            << label2 << Qt::LeftButton << label2 << white << true << QStringList{ScriptSite};
        QTest::newRow("left click, official site")
            << label10 << Qt::LeftButton << label10 << white << true << QStringList{OfficialSite};
        // The left button keeps the link: moves go to it and its release turns it white.
        QTest::newRow("left, dragged onto the background")
            << label2 << Qt::LeftButton << fond << white << true << QStringList{};
        QTest::newRow("left, dragged out of the window")
            << label10 << Qt::LeftButton << outside << white << true << QStringList{};
        QTest::newRow("right click")
            << label2 << Qt::RightButton << label2 << white << true << QStringList{};
        QTest::newRow("middle click")
            << label10 << Qt::MiddleButton << label10 << white << true << QStringList{};
        // The right button holds nothing: the background gets the move and the release.
        QTest::newRow("right, dragged onto the background")
            << label2 << Qt::RightButton << fond << red << false << QStringList{};
        QTest::newRow("middle, dragged out of the window")
            << label10 << Qt::MiddleButton << outside << red << true << QStringList{};
    }

    void linkPress()
    {
        QFETCH(QString, link);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, releaseOver);
        QFETCH(QColor, colorAfter);
        QFETCH(bool, underlinedAfter);
        QFETCH(QStringList, opened);
        Show();
        auto *label = dynamic_cast<TLabel *>(controls.value(link));
        links.watched = label;

        MoveTo(link);
        Press(link, button);
        QCOMPARE(FontColor(label), QColor(255, 0, 0));
        MoveTo(releaseOver);
        Release(releaseOver, button);
        QCOMPARE(FontColor(label), colorAfter);
        QCOMPARE(label->font().underline(), underlinedAfter);
        QCOMPARE(links.opened, opened);
        if (!opened.isEmpty()) // the click comes before the release turns it white
            QCOMPARE(links.colorAtOpening, QColor(255, 0, 0));
        QVERIFY(form->isVisible());
    }

    void creditPress_data()
    {
        QTest::addColumn<QString>("credit");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("releaseOver");
        // How far the credit ends from its place in the form file: (0, 0) when the release puts it
        // back, (2, 2) when it stays sunk.
        QTest::addColumn<QPoint>("offsetAfter");
        QTest::addColumn<QStringList>("opened");

        const QString fond = QStringLiteral("fond");
        const QString outside = QStringLiteral("outside");
        const auto credit = [](const char *name) { return QString::fromLatin1(name); };
        const auto mail = [](const char *name) {
            return QStringList{
                QStringLiteral("mailto:%1@quellbrook.example").arg(QString::fromLatin1(name))};
        };
        QTest::newRow("programmer")
            << credit("Label5") << Qt::LeftButton << credit("Label5") << QPoint() << mail("axel");
        QTest::newRow("graphic designer")
            << credit("Label7") << Qt::LeftButton << credit("Label7") << QPoint() << mail("maelle");
        QTest::newRow("first tester") << credit("Label8") << Qt::LeftButton << credit("Label8")
                                      << QPoint() << mail("corentin");
        QTest::newRow("second tester") << credit("Label9") << Qt::LeftButton << credit("Label9")
                                       << QPoint() << mail("nolwenn");
        QTest::newRow("left, dragged onto the background")
            << credit("Label8") << Qt::LeftButton << fond << QPoint() << QStringList{};
        QTest::newRow("left, dragged out of the window")
            << credit("Label9") << Qt::LeftButton << outside << QPoint() << QStringList{};
        QTest::newRow("right click")
            << credit("Label5") << Qt::RightButton << credit("Label5") << QPoint() << QStringList{};
        QTest::newRow("right, released on the background")
            << credit("Label7") << Qt::RightButton << fond << QPoint(2, 2) << QStringList{};
        QTest::newRow("middle, released out of the window")
            << credit("Label9") << Qt::MiddleButton << outside << QPoint(2, 2) << QStringList{};
    }

    void creditPress()
    {
        QFETCH(QString, credit);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, releaseOver);
        QFETCH(QPoint, offsetAfter);
        QFETCH(QStringList, opened);
        Show();
        TGraphicControl *label = controls.value(credit);
        const QPoint place = label->pos();
        links.watched = label;

        // Aimed at the form-file middle throughout, still inside the sunk label.
        const QPoint middle = At(credit);
        QTest::mouseMove(Window(), middle);
        QTest::mousePress(Window(), button, {}, middle);
        // A press with any button sinks the credit by (2, 2): a place of (100, 150) becomes (102,
        // 152).
        QCOMPARE(label->pos(), place + QPoint(2, 2));
        // For a release on the same credit, the centre from before the press is reused, because At
        // would now give the sunk centre, shifted by (2, 2).
        const QPoint end = releaseOver == credit ? middle : At(releaseOver);
        QTest::mouseMove(Window(), end);
        QTest::mouseRelease(Window(), button, {}, end);
        QCOMPARE(label->pos(), place + offsetAfter);
        QCOMPARE(links.opened, opened);
        if (!opened.isEmpty()) // the click comes before the release moves it back
            QCOMPARE(links.placeAtOpening, place + QPoint(2, 2));
        QVERIFY(form->isVisible());
    }

    void rightReleaseOverAnotherCredit()
    {
        Show();
        const QPoint programmer = form->Label5->pos();
        const QPoint designer = form->Label7->pos();

        MoveTo(QStringLiteral("Label5"));
        Press(QStringLiteral("Label5"), Qt::RightButton);
        MoveTo(QStringLiteral("Label7"));
        Release(QStringLiteral("Label7"), Qt::RightButton);
        QCOMPARE(form->Label5->pos(), programmer + QPoint(2, 2));
        // The release over Label7 lifts it by (2, 2) although it was never pressed, so Label7 now
        // sits above its form-file place.
        QCOMPARE(form->Label7->pos(), designer - QPoint(2, 2));

        // Moves are from where a credit is, never back to its place in the form file.
        Click(QStringLiteral("Label7"));
        // The later click sinks Label7 and then lifts it from its current place, so it ends where
        // it was before the click and not back at designer.
        QCOMPARE(form->Label7->pos(), designer - QPoint(2, 2));
        QCOMPARE(links.opened, QStringList{QStringLiteral("mailto:maelle@quellbrook.example")});
        QVERIFY(form->isVisible());
    }

    void doubleClick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");

        QTest::newRow("script site") << QStringLiteral("Label2") << ScriptSite;
        QTest::newRow("official site") << QStringLiteral("Label10") << OfficialSite;
        QTest::newRow("first tester")
            << QStringLiteral("Label8") << QStringLiteral("mailto:corentin@quellbrook.example");
    }

    void doubleClick()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        Show();
        auto *label = dynamic_cast<TLabel *>(controls.value(name));
        const QPoint place = label->pos();

        MoveTo(name);
        QTest::mouseDClick(Window(), Qt::LeftButton, {}, At(name));
        // A left double click opens the link exactly once, and afterwards the label is back in
        // place and white.
        QCOMPARE(links.opened, QStringList{link});
        QCOMPARE(label->pos(), place);
        QCOMPARE(FontColor(label), QColor(255, 255, 255));
        QVERIFY(form->isVisible());
    }

    void closingClicks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("closes");

        // Only a left click on the background closes the window; other buttons, or clicks on plain
        // text with those buttons, leave it open.
        QTest::newRow("left on the background") << QStringLiteral("fond") << Qt::LeftButton << true;
        QTest::newRow("right on the background")
            << QStringLiteral("fond") << Qt::RightButton << false;
        QTest::newRow("right on a heading") << QStringLiteral("Label4") << Qt::RightButton << false;
        QTest::newRow("middle on a text") << QStringLiteral("Label11") << Qt::MiddleButton << false;
    }

    void closingClicks()
    {
        QFETCH(QString, name);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, closes);
        Show();

        Click(name, button);
        QCOMPARE(form->isVisible(), !closes);
    }

    void backgroundPressReleasedOverLink()
    {
        Show();
        MoveTo(QStringLiteral("fond"));
        Press(QStringLiteral("fond"), Qt::LeftButton);
        MoveTo(QStringLiteral("Label10"));
        Release(QStringLiteral("Label10"), Qt::LeftButton);

        // A press on the background followed by a release over a link closes the window as a
        // background click would. The link neither opens nor takes the pressed or hover look.
        QVERIFY(!form->isVisible());
        QVERIFY(links.opened.isEmpty());
        QCOMPARE(FontColor(form->Label10), QColor(255, 255, 255));
        QVERIFY(!form->Label10->font().underline());
    }

    void backgroundPressReleasedOutside()
    {
        Show();
        // Unlike the other tests, no move comes before this press.
        Press(QStringLiteral("fond"), Qt::LeftButton);
        MoveTo(QStringLiteral("outside"));
        Release(QStringLiteral("outside"), Qt::LeftButton);
        // A background press released outside the window does not close it.
        QVERIFY(form->isVisible());
    }

    void closeButton()
    {
        Show();
        // QWindow::close sends the same close request that the platform sends for the caption
        // button.
        QVERIFY(Window()->close()); // what the caption bar's button asks through the platform
        QVERIFY(!form->isVisible());
    }

    void keys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");

        // Escape closes the window whatever the modifiers; the other keys listed do nothing.
        QTest::newRow("Escape") << Qt::Key_Escape << Qt::KeyboardModifiers() << true;
        QTest::newRow("Shift+Escape")
            << Qt::Key_Escape << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Alt+Escape")
            << Qt::Key_Escape << (Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers() << false;
        QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << false;
        QTest::newRow("A") << Qt::Key_A << Qt::KeyboardModifiers() << false;
    }

    void keys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, closes);
        Show();

        QTest::keyPress(Window(), key, modifiers);
        // Closing happens on the key release, not the press, so the window must still be shown
        // between the two.
        QVERIFY(form->isVisible());
        QTest::keyRelease(Window(), key, modifiers);
        QCOMPARE(form->isVisible(), !closes);
    }

    void escapeRepeatsItsPressOnly()
    {
        Show();
        // The last argument marks the release as auto-repeated; such a release must not close the
        // window. The event is sent straight to the form.
        QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(form, &repeated);
        QVERIFY(form->isVisible());
    }

    void showingAgain()
    {
        // First showing: centred on the screen, frame included; then the user leaves marks and
        // moves the window before closing it.
        QRect frame;
        // A zero-delay single shot runs inside ShowModal's event loop once the window is up, and
        // the Escape release at its end ends that loop.
        QTimer::singleShot(0, form, [&] {
            frame = form->frameGeometry();
            Press(QStringLiteral("Label2"), Qt::RightButton);
            Release(QStringLiteral("fond"), Qt::RightButton);
            Press(QStringLiteral("Label5"), Qt::RightButton);
            Release(QStringLiteral("outside"), Qt::RightButton);
            MoveTo(QStringLiteral("Label10"));
            form->move(30, 40);
            QTest::keyRelease(Window(), Qt::Key_Escape);
        });
        const QPoint programmer = form->Label5->pos();
        form->ShowModal();
        QVERIFY(!form->isVisible());
        const QRect screen = form->screen()->geometry();
        // The frame is larger than the client size, which shows that the centring below uses the
        // outer frame: a 1920×1080 screen and a 386×331 frame give (767, 374) after integer
        // division.
        QVERIFY(frame.size() != form->size());
        QCOMPARE(frame.topLeft(),
                 screen.topLeft() + QPoint((screen.width() - frame.width()) / 2,
                                           (screen.height() - frame.height()) / 2));

        // Second showing: where it was left, with the labels as they were.
        QPoint secondPlace;
        QTimer::singleShot(0, form, [&] {
            secondPlace = form->frameGeometry().topLeft();
            form->Close();
        });
        form->ShowModal();
        QCOMPARE(secondPlace, QPoint(30, 40));
        // Hiding resets nothing: the hover underline, the red left by the right-button release on
        // the background and the sunk credit all survive into the second showing.
        QVERIFY(form->Label10->font().underline());
        QCOMPARE(FontColor(form->Label2), QColor(255, 0, 0));
        QCOMPARE(form->Label5->pos(), programmer + QPoint(2, 2));
    }

    void showingWhileShown()
    {
        QString refusal;
        bool stillShown = false;
        // ShowModal called from inside the first modal loop must throw EInvalidOperation. It is
        // caught here so that the exception does not cross the event loop, and the window must
        // stay shown and modal.
        QTimer::singleShot(0, form, [&] {
            try {
                form->ShowModal();
            } catch (const EInvalidOperation &e) {
                refusal = e.Message();
            }
            stillShown = form->isVisible() && form->windowModality() != Qt::NonModal;
            form->Close();
        });
        form->ShowModal();
        QCOMPARE(refusal, QStringLiteral("Impossible de rendre modale une fenêtre visible"));
        QVERIFY(stillShown);
    }
};

int main(int argc, char *argv[])
{
    // The TApplication must be created before any test runs, because init parents each form to its
    // owner.
    TApplication application(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
