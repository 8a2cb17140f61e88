#pragma once
// An Intel HEX file.

#include "KivDataSrc/GenericHexCode.h"

class HexCode : public GenericHexCode {
public:
    HexCode();
    ~HexCode() override;

    bool parse(const std::uint8_t* text, std::size_t length) override;
};
