#pragma once
// The text record protocol of the WEX line: '?', length, data and checksum as hexadecimal digits; the
// answer '+' or '-', its length, data and checksum the same way.

#include "interfaces/IOrvCom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brevoc {

// The largest answer two hexadecimal digits can announce.
constexpr int MAX_RECORD_ANSWER = 255;

std::string recordRequest(const std::vector<std::uint8_t>& data);
// The number of answer bytes put in `answer`; 0 for a '-' answer; -1 when the request could not be sent
// whole, no answer came, it was cut short, held a character that is no hexadecimal digit or its
// checksum did not match.
int sendRecord(IOrvCom* link, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& answer);

} // namespace brevoc
