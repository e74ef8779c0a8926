// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include "system/ShellLaunch.h"
#include "window/Application.h"
#include "window/Pictures.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

// Starts null; nothing in this file assigns it.
TForm2 *Form2 = nullptr;

namespace
{

// These two are also the captions of Label2 and Label10, whose click handlers open the label's own
// text, so changing a caption changes the link it opens.
const QString ScriptSite = QStringLiteral("https://scripts.quellbrook.example");
const QString OfficialSite = QStringLiteral("https://quellbrook.example");
// Each mail link goes to ShellExecute, which hands any mailto: text to the desktop's handler
// instead of starting a program.
const QString ProgrammerMail = QStringLiteral("mailto:axel@quellbrook.example");
const QString DesignerMail = QStringLiteral("mailto:maelle@quellbrook.example");
const QString FirstTesterMail = QStringLiteral("mailto:corentin@quellbrook.example");
const QString SecondTesterMail = QStringLiteral("mailto:nolwenn@quellbrook.example");

// The three heading colours, which are those of the cube faces in the picture.
const QColor LimeGreen(190, 247, 67);
const QColor Orange(254, 142, 36);
const QColor SkyBlue(72, 174, 254);

// Heights are character heights in pixels; Verdana is seldom installed on Linux.
TLabel *NewLabel(QWidget *form, QPoint place, const QString &caption, int height,
                 QFont::Weight weight, const QColor &color,
                 Qt::CursorShape cursor = Qt::ArrowCursor)
{
    // The families are tried in order, so DejaVu Sans is used only where Verdana is missing; a
    // pixel size keeps the text fitting the picture whatever the screen's DPI.
    QFont font(QStringList{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(height);
    font.setWeight(weight);
    auto *label = new TLabel(form, caption);
    label->setFont(font);
    label->SetFontColor(color);
    label->setCursor(cursor);
    label->move(place);
    return label;
}

// A credit's name sinks under the pointer while a button is down, and comes back up after.
void PressCredit(TLabel *credit)
{
    // Press and release move by equal and opposite offsets, so a down followed by an up puts the
    // name back: (163, 104) goes to (165, 106) and returns.
    credit->move(credit->pos() + QPoint(2, 2));
}

void ReleaseCredit(TLabel *credit)
{
    credit->move(credit->pos() - QPoint(2, 2));
}

} // namespace

// A tool window with only a title and a close button: it cannot be minimised or maximised.
TForm2::TForm2(QWidget *owner)
    : TForm(owner,
            Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("A Propos de Quellbrook (Malvorin)"));
    setWindowIcon(LoadSizedIcon(QStringLiteral(":/about/icon"), {16, 32}));

    // Created in the order of the form file, which stacks them from the bottom up.
    const auto hand = Qt::PointingHandCursor;
    // Created first, the picture lies beneath every label; a widget created before it would be
    // hidden behind it.
    fond = new TImage(this, LoadPicture(QStringLiteral(":/about/fond.pam")));
    Label1 = NewLabel(this, {16, 264}, QStringLiteral("Scripts disponibles sur : "), 11,
                      QFont::Normal, Qt::white);
    Label2 = NewLabel(this, {8, 280}, ScriptSite, 9, QFont::Bold, Qt::white, hand);
    Label4 =
        NewLabel(this, {116, 80}, QStringLiteral("Programmation :"), 16, QFont::Bold, LimeGreen);
    Label5 = NewLabel(this, {163, 104}, QStringLiteral("Axel"), 13, QFont::Bold, Qt::white, hand);
    Label6 = NewLabel(this, {136, 136}, QStringLiteral("Graphisme :"), 16, QFont::Bold, Orange);
    Label7 = NewLabel(this, {157, 164}, QStringLiteral("Maëlle"), 13, QFont::Bold, Qt::white, hand);
    Label3 = NewLabel(this, {128, 190}, QStringLiteral("Aide et Test :"), 16, QFont::Bold, SkyBlue);
    Label8 =
        NewLabel(this, {148, 211}, QStringLiteral("Corentin"), 13, QFont::Bold, Qt::white, hand);
    Label9 =
        NewLabel(this, {153, 232}, QStringLiteral("Nolwenn"), 13, QFont::Bold, Qt::white, hand);
    Label10 = NewLabel(this, {232, 280}, OfficialSite, 9, QFont::Bold, Qt::white, hand);
    Label11 =
        NewLabel(this, {272, 264}, QStringLiteral("Site officiel :"), 11, QFont::Normal, Qt::white);
    // Sized from the picture after it is loaded, and fixed, so the window cannot be resized.
    setFixedSize(fond->size()); // the client area fits the picture

    // Turns a member handler into a callable bound to this window: bind(&TForm2::fondClick) gives
    // a function that calls this->fondClick(sender).
    const auto bind = [this](void (TForm2::*handler)(QObject *)) {
        return [this, handler](QObject *sender) { (this->*handler)(sender); };
    };
    // A click on the picture or on a plain caption closes the window. A move over the picture or
    // over Label1 clears the link underlines, so a link is underlined only while the pointer is on
    // it.
    fond->OnClick = bind(&TForm2::fondClick);
    fond->OnMouseMove = bind(&TForm2::fondMouseMove);
    Label1->OnClick = bind(&TForm2::fondClick);
    Label1->OnMouseMove = bind(&TForm2::Label1MouseMove);
    // Each web link turns red while pressed and white again on release.
    Label2->OnClick = bind(&TForm2::Label2Click);
    Label2->OnMouseDown = bind(&TForm2::Label2MouseDown);
    Label2->OnMouseUp = bind(&TForm2::Label2MouseUp);
    Label2->OnMouseMove = bind(&TForm2::Label2MouseMove);
    Label4->OnClick = bind(&TForm2::fondClick);
    Label5->OnClick = bind(&TForm2::Label5Click);
    Label5->OnMouseDown = bind(&TForm2::Label5MouseDown);
    Label5->OnMouseUp = bind(&TForm2::Label5MouseUp);
    Label6->OnClick = bind(&TForm2::fondClick);
    Label7->OnClick = bind(&TForm2::Label7Click);
    Label7->OnMouseDown = bind(&TForm2::Label7MouseDown);
    Label7->OnMouseUp = bind(&TForm2::Label7MouseUp);
    Label3->OnClick = bind(&TForm2::fondClick);
    Label8->OnClick = bind(&TForm2::Label8Click);
    Label8->OnMouseDown = bind(&TForm2::Label8MouseDown);
    Label8->OnMouseUp = bind(&TForm2::Label8MouseUp);
    Label9->OnClick = bind(&TForm2::Label9Click);
    Label9->OnMouseDown = bind(&TForm2::Label9MouseDown);
    Label9->OnMouseUp = bind(&TForm2::Label9MouseUp);
    Label10->OnClick = bind(&TForm2::Label10Click);
    Label10->OnMouseDown = bind(&TForm2::Label10MouseDown);
    Label10->OnMouseUp = bind(&TForm2::Label10MouseUp);
    Label10->OnMouseMove = bind(&TForm2::Label10MouseMove);
    Label11->OnClick = bind(&TForm2::fondClick);
}

// WA_Moved is set once the window has been placed, so later showings keep the user's position.
void TForm2::showEvent(QShowEvent *event)
{
    // Centred, frame included, the first time only: once placed, the window is shown again where
    // it was left.
    if (!testAttribute(Qt::WA_Moved)) {
        const QRect area = screen()->geometry();
        const QSize whole = frameGeometry().size();
        // For a 1920 by 1080 screen at (0, 0) and a 400 by 330 frame, the window goes to (760,
        // 375). std::max keeps the corner on screen when the frame is larger than the screen.
        move(area.x() + std::max(0, (area.width() - whole.width()) / 2),
             area.y() + std::max(0, (area.height() - whole.height()) / 2));
    }
    TForm::showEvent(event);
}

void TForm2::keyReleaseEvent(QKeyEvent *event)
{
    // A held key repeats its press, not its release, as the handler expects.
    if (!event->isAutoRepeat())
        Guarded([&] { FormKeyUp(this, event->key()); });
}

void TForm2::Label2Click(QObject *)
{
    // Label2's text is ScriptSite, so this opens the scripts site.
    ShellExecute(Label2->text(), QString(), this, SW_SHOWNORMAL);
}

void TForm2::Label7Click(QObject *)
{
    ShellExecute(DesignerMail, QString(), this, SW_SHOWNORMAL);
}

void TForm2::Label5Click(QObject *)
{
    ShellExecute(ProgrammerMail, QString(), this, SW_SHOWNORMAL);
}

void TForm2::Label2MouseMove(QObject *)
{
    Label2->SetUnderline(true);
}

void TForm2::Label1MouseMove(QObject *)
{
    Label2->SetUnderline(false);
}

void TForm2::Label5MouseDown(QObject *)
{
    PressCredit(Label5);
}

void TForm2::Label5MouseUp(QObject *)
{
    ReleaseCredit(Label5);
}

void TForm2::Label7MouseDown(QObject *)
{
    PressCredit(Label7);
}

void TForm2::Label7MouseUp(QObject *)
{
    ReleaseCredit(Label7);
}

void TForm2::Label8MouseDown(QObject *)
{
    PressCredit(Label8);
}

void TForm2::Label8MouseUp(QObject *)
{
    ReleaseCredit(Label8);
}

void TForm2::Label8Click(QObject *)
{
    ShellExecute(FirstTesterMail, QString(), this, SW_SHOWNORMAL);
}

void TForm2::FormKeyUp(QObject *, int Key)
{
    // Any key other than Escape is ignored.
    if (Key == Qt::Key_Escape)
        Close();
}

void TForm2::Label2MouseUp(QObject *)
{
    // Undoes the red that Label2MouseDown set.
    Label2->SetFontColor(Qt::white);
}

void TForm2::Label9Click(QObject *)
{
    ShellExecute(SecondTesterMail, QString(), this, SW_SHOWNORMAL);
}

void TForm2::Label9MouseDown(QObject *)
{
    PressCredit(Label9);
}

void TForm2::Label9MouseUp(QObject *)
{
    ReleaseCredit(Label9);
}

void TForm2::Label10Click(QObject *)
{
    // Label10's text is OfficialSite.
    ShellExecute(Label10->text(), QString(), this, SW_SHOWNORMAL);
}

void TForm2::Label10MouseDown(QObject *)
{
    Label10->SetFontColor(Qt::red);
}

void TForm2::Label2MouseDown(QObject *)
{
    Label2->SetFontColor(Qt::red);
}

void TForm2::Label10MouseMove(QObject *)
{
    Label10->SetUnderline(true);
}

void TForm2::Label10MouseUp(QObject *)
{
    Label10->SetFontColor(Qt::white);
}

void TForm2::fondMouseMove(QObject *)
{
    // Both links are cleared, since the pointer can leave either one straight onto the picture.
    Label2->SetUnderline(false);
    Label10->SetUnderline(false);
}

void TForm2::fondClick(QObject *)
{
    // Only closes the window; the labels keep their colours, underlines and positions for the next
    // showing.
    Close();
}
