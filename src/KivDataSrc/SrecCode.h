/*
 * Declares an S-record parser that checks every record before storing any data.
 */
#pragma once
// A Motorola S-record file.

#include "KivDataSrc/GenericHexCode.h"

class SrecCode : public GenericHexCode {
public:
    SrecCode();
    ~SrecCode() override;

    bool parse(const std::uint8_t* text, std::size_t length) override;
};
