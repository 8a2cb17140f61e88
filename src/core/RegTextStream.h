#pragma once
// Lets the register-definition writer write into a standard stream inside this program.

#include <ostream>

#include "interfaces/IRegManager.h"

class RegTextStream final : public IRegTextOutput {
public:
    explicit RegTextStream(std::ostream& out) : out_(out) {}
    void write(const char* text, int length) override {
        if (length > 0)
            out_.write(text, length);
    }

private:
    std::ostream& out_;
};
