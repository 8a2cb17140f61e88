#pragma once
// The flag of a status cell: a check box whose state is one bit of a register.

#include "ui/CButtonColored.h"

class StatusCButton : public ui::CButtonColored {
public:
    explicit StatusCButton(QWidget* parent) : ui::CButtonColored(parent) { setCheckable(true); }
};
