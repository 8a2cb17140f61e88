#pragma once
// An Intel HEX file.

#include "KivDataSrc/GenericHexCode.h"

class HexCode : public GenericHexCode {
public:
    HexCode();
    ~HexCode() override;

    bool parse(const std::uint8_t* text, std::size_t length) override;

private:
    // With an access width of two or four, the bytes of each word of every block are reversed in place.
    void reverseUnits();
};
