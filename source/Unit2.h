#pragma once

#include "platform/Form.h"

// The about window.
class TForm2 : public TForm {
public:
    explicit TForm2(QWidget *owner);
};

extern TForm2 *Form2;
