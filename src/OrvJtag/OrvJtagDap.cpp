/*
 * Runs one line of DAP commands over the JTAG chain: memory word reads and writes, single raw
 * register scans, and the choice of access port. dapCommand echoes the line, splits it into a word
 * and up to five numbers, and turns them into calls of dapScan, which loads the instruction
 * register and then shifts one 35-bit request. Memory commands go through selectMemory first,
 * because the data register works on the port and address set there. The port number is kept for
 * the whole process and outlasts the command that set it. Results and errors go to the display if
 * there is one, and the return value is 0 or 1.
 */
#include "OrvJtagDap.h"

#include "JtagCmdNumber.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Four-bit JTAG instructions that choose whether the next data scan reaches the debug port or an
// access port.
constexpr int DPACC = 0xA, APACC = 0xB;
constexpr int ACK_OK = 2, ACK_WAIT = 1;

int& port() {
    static int number = 1;
    return number;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

bool number(const char*& p, std::uint32_t& value) {
    return jtagNumber32(p, value);
}

struct DapResult {
    std::uint32_t value;
    int ack;
};

// Packs a request as the read flag in bit 0, bits 2 and 3 of the register address in bits 1 and 2,
// and the data from bit 3 up: reading register 12 with no data gives 7. The answer has the
// acknowledge in its low three bits and the value above them. If it is not wanted, nothing is read
// back and the zeros returned carry no meaning.
DapResult dapScan(IOrvJtagAcc& access, int instruction, std::uint32_t data, int reg, int read, bool wanted) {
    const unsigned char ir = static_cast<unsigned char>(instruction);
    access.WriteIR(4, &ir);
    const std::uint64_t word =
        std::uint64_t(read & 1) | std::uint64_t((reg >> 2) & 3) << 1 | std::uint64_t(data) << 3;
    unsigned char out[5] = {}, in[5];
    for (int i = 0; i < 5; ++i)
        in[i] = static_cast<unsigned char>(word >> (8 * i));
    if (!wanted) {
        access.WriteDR(35, in);
        return {0, 0};
    }
    access.TransferDR(35, in, out);
    std::uint64_t result = 0;
    for (int i = 0; i < 5; ++i)
        result |= std::uint64_t(out[i]) << (8 * i);
    return {std::uint32_t(result >> 3), int(result & 7)};
}

// The port goes into the top byte of debug port register 8, so port 1 gives 0x01000000. This must
// come before the access port writes, which go to whichever port is selected; the last of them
// sets the address.
void selectMemory(IOrvJtagAcc& access, std::uint32_t address) {
    dapScan(access, DPACC, 0x50000030, 4, 0, false);
    dapScan(access, DPACC, std::uint32_t(port()) << 24, 8, 0, false);
    dapScan(access, APACC, 0x23000012, 0, 0, false);
    dapScan(access, APACC, address, 4, 0, false);
}

} // namespace

int dapPort() {
    return port();
}

int dapCommand(IOrvJtagAcc* access, const char* text, std::ostream* display) {
    std::ostream* d = display;
    const char* end = text;
    while (*end && *end != '\n' && *end != '\r' && *end != '|')
        ++end;
    if (d)
        *d << "Exec: dap." << std::string(text, end) << "\n";
    const auto fail = [&](const std::string& message) {
        if (d)
            *d << "ERROR: " << message << "\n";
        return 1;
    };
    if (!access)
        return fail("No JTAG access in DAP command");
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* wordStart = p;
    while (std::isalnum(static_cast<unsigned char>(*p)))
        ++p;
    const std::string word(wordStart, p);
    std::uint32_t numbers[5] = {};
    int count = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // The count is tested first, so no sixth number is stored. Reading stops at the first
        // thing that is not a number, and the commands then judge the line by how many were found.
        if (count == 5 || !number(p, numbers[count]))
            break;
        ++count;
    }
    // Write and read are recognised by their first letter alone; an empty word matches nothing and
    // ends in the unknown command error.
    const char first = word.empty() ? '\0' : char(std::tolower(static_cast<unsigned char>(word[0])));
    if (first == 'w') {
        if (count != 2)
            return fail("Syntax error: dap.w <a> <v>");
        selectMemory(*access, numbers[0]);
        dapScan(*access, APACC, numbers[1], 12, 0, false);
        if (d)
            *d << "  DAP.W " << hex(numbers[0]) << " = " << hex(numbers[1]) << "\n";
        return 0;
    }
    if (first == 'r') {
        if (count != 1)
            return fail("Syntax error: dap.r <a>.");
        selectMemory(*access, numbers[0]);
        // An access port read delivers its value in the following scan, so a second one, reading
        // debug port register 12, collects the value and its acknowledge.
        dapScan(*access, APACC, 0, 12, 1, false);
        const DapResult result = dapScan(*access, DPACC, 0, 12, 1, true);
        // A value that did not come with OK is not the memory's: the read fails instead.
        if (result.ack != ACK_OK)
            return fail(std::string("DAP read not acknowledged (") +
                        (result.ack == ACK_WAIT ? "WAIT"
                         : result.ack == 4      ? "FAULT"
                                                : "ack " + std::to_string(result.ack)) +
                        ")");
        if (d)
            *d << "  DAP.R " << hex(numbers[0]) << " = " << hex(result.value) << "\n";
        return 0;
    }
    if (strcasecmp(word.c_str(), "port") == 0) {
        // Without a number the command only shows the port in use.
        if (count >= 1)
            port() = int(numbers[0]);
        if (d)
            *d << "  DAP.PORT = " << port() << "\n";
        return 0;
    }
    if (strcasecmp(word.c_str(), "sap") == 0 || strcasecmp(word.c_str(), "sdp") == 0) {
        if (count != 3)
            return fail("Syntax error: dap.SxP <a> <reg> <rd>");
        const bool sap = strcasecmp(word.c_str(), "sap") == 0;
        // The numbers are the data, the register address and the read flag. The acknowledge is
        // printed, not checked, and the value shown is the answer to the request before this one.
        const DapResult result =
            dapScan(*access, sap ? DPACC : APACC, numbers[0], int(numbers[1]), int(numbers[2]), true);
        if (d)
            *d << (sap ? "  DAP.SAP" : "  DAP.SDP") << " addr=" << hex(numbers[0])
               << " reg=" << hex(numbers[1]) << " rd=" << hex(numbers[2]) << " -OUT- v=" << hex(result.value)
               << " stat=" << hex(std::uint32_t(result.ack)) << "\n";
        return 0;
    }
    return fail("Unknown DAP sub-command: " + std::string(wordStart, end));
}
