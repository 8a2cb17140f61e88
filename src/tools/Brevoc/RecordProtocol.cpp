/*
 * Turns a byte record into a line of hexadecimal text, sends it over a link and decodes the
 * answer. sendRecord has recordRequest build the whole line before it touches the link, then reads
 * the answer one digit pair at a time through readHexByte. Nothing is kept between calls.
 */
#include "tools/Brevoc/RecordProtocol.h"

#include <cstdio>

namespace brevoc {

namespace {

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One byte as two hexadecimal digits from the link; -1 when they do not come or are no digits.
int readHexByte(IOrvCom* link) {
    unsigned char digits[2];
    for (unsigned char& digit : digits)
        if (link->rx(1, &digit) != 1)
            return -1;
    int high = hexDigit(digits[0]);
    int low = hexDigit(digits[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

// The checksum is the two's complement of the data sum, with the length left out: CD 03 adds up to
// D0, so 30 follows and the line is ?02CD0330.
std::string recordRequest(const std::vector<std::uint8_t>& data) {
    char hex[3];
    std::string text = "?";
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(data.size() & 0xFF));
    text += hex;
    unsigned sum = 0;
    for (std::uint8_t byte : data) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
        sum += byte;
    }
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text + hex + "\r\n";
}

int sendRecord(IOrvCom* link, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& answer) {
    answer.clear();
    std::string request = recordRequest(data);
    int length = static_cast<int>(request.size());
    if (link->tx(length, reinterpret_cast<const unsigned char*>(request.data())) != length)
        return -1;
    unsigned char mark = 0;
    do {
        if (link->rx(1, &mark) != 1)
            return -1;
    } while (mark != '+' && mark != '-');
    int count = readHexByte(link);
    if (count < 0)
        return -1;
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        int byte = readHexByte(link);
        if (byte < 0)
            return -1;
        answer.push_back(static_cast<std::uint8_t>(byte));
        sum += static_cast<unsigned>(byte);
    }
    int checksum = readHexByte(link);
    if (checksum < 0)
        return -1;
    // Tested only after the checksum is read, so that a refusal leaves none of its digits on the
    // link to be taken for the next answer.
    if (mark == '-')
        return 0;
    // Unlike the request, the answer carries the plain low byte of its sum, not the complement.
    return (sum & 0xFF) == static_cast<unsigned>(checksum) ? count : -1;
}

} // namespace brevoc
