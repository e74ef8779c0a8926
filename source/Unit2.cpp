#include "Unit2.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *owner) : TForm(owner, Qt::Tool)
{
    setWindowTitle(QStringLiteral("A Propos de Quellbrook (Malvorin)"));
    setFixedSize(380, 302);
}
