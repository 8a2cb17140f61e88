#pragma once
// A Windows CE binary image ("B000FF" image).

#include "KivDataSrc/GenericHexCode.h"

class MsBinCode : public GenericHexCode {
public:
    MsBinCode();
    ~MsBinCode() override;

    bool parse(const std::uint8_t* text, std::size_t length) override;
};
