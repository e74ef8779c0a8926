// SPDX-License-Identifier: MIT
#pragma once

#include "window/Controls.h"
#include "window/Form.h"

// The about window: the credits and two web links over a picture that fills the window. It keeps
// no state of its own; whatever a showing leaves in its labels is there at the next one.
class TForm2 : public TForm
{
public:
    explicit TForm2(QWidget *owner);

    TLabel *Label1;
    TLabel *Label2;
    TLabel *Label4;
    TLabel *Label5;
    TLabel *Label6;
    TLabel *Label7;
    TImage *fond;
    TLabel *Label3;
    TLabel *Label8;
    TLabel *Label9;
    TLabel *Label10;
    TLabel *Label11;

    void Label2Click(QObject *Sender);
    void Label7Click(QObject *Sender);
    void Label5Click(QObject *Sender);
    void Label2MouseMove(QObject *Sender);
    void Label1MouseMove(QObject *Sender);
    void Label5MouseDown(QObject *Sender);
    void Label5MouseUp(QObject *Sender);
    void Label7MouseDown(QObject *Sender);
    void Label7MouseUp(QObject *Sender);
    void Label8MouseDown(QObject *Sender);
    void Label8MouseUp(QObject *Sender);
    void Label8Click(QObject *Sender);
    void FormKeyUp(QObject *Sender, int Key);
    void Label2MouseUp(QObject *Sender);
    void Label9Click(QObject *Sender);
    void Label9MouseDown(QObject *Sender);
    void Label9MouseUp(QObject *Sender);
    void Label10Click(QObject *Sender);
    void Label10MouseDown(QObject *Sender);
    void Label2MouseDown(QObject *Sender);
    void Label10MouseMove(QObject *Sender);
    void Label10MouseUp(QObject *Sender);
    void fondMouseMove(QObject *Sender);
    void fondClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

extern TForm2 *Form2;
