// The interpreter's scans and compares: the data items of a scan, the scan itself and the compare of the
// most recent read with a pattern, and how both show their bits.
#include "OrvJtagCmdExec.h"

#include "JtagCmdText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using jtagcmd::decimal;
using jtagcmd::format;
using jtagcmd::isWordChar;
using jtagcmd::ITEM_BYTES;
using jtagcmd::itemsEnd;
using jtagcmd::keyword;
using jtagcmd::MASK_BYTES;
using jtagcmd::READ_BYTES;
using jtagcmd::shared;
using jtagcmd::SharedScanState;
using jtagcmd::skipBlanks;
using jtagcmd::WRITE_BYTES;

namespace {

// Bit 0 is the lowest bit of byte 0, so bit 10 is bit 2 of byte 1; the parsers and printers here
// share this order. The other bits of the byte are kept, which lets a buffer be built up one bit
// at a time.
void setBit(unsigned char* buffer, int bit, bool value) {
    if (value)
        buffer[bit / 8] = static_cast<unsigned char>(buffer[bit / 8] | 1 << (bit % 8));
    else
        buffer[bit / 8] = static_cast<unsigned char>(buffer[bit / 8] & ~(1 << (bit % 8)));
}

bool getBit(const unsigned char* buffer, int bit) {
    return buffer[bit / 8] >> (bit % 8) & 1;
}

// Bits come out lowest first, in groups of eight joined by "_", with perRow groups to a row and
// the label repeated on each new row. The last group stops at bit n, so 12 bits print as a group
// of eight and one of four.
void printBitRows(std::ostream& out, const std::string& label, const unsigned char* data, int n,
                  const std::string& suffix, int perRow) {
    out << label;
    const int bytes = (n + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        if (i > 0 && i % perRow == 0)
            out << "\n" << label;
        out << (i % perRow == 0 ? " " : "_");
        for (int b = 0; b < 8 && i * 8 + b < n; ++b)
            out << (getBit(data, i * 8 + b) ? '1' : '0');
    }
    out << suffix << "\n";
}

// Shows a scan as hex bytes with their bits underneath, and folds a long run of equal bits at the
// end into a few words, so that long chains stay readable.
void printScanResult(std::ostream& out, const char* name, const unsigned char* data, int n) {
    // With no bits there is no last bit to start the run from, and getBit would be handed index
    // -1.
    if (n <= 0)
        return;
    const bool b = getBit(data, n - 1);
    int run = 0;
    while (run < n && getBit(data, n - 1 - run) == b)
        ++run;
    std::string suffix;
    int shown = n;
    if (run == n) {
        shown = 0;
        suffix = format(" - all bits=%lld", b);
    } else {
        // At least the first 32 bits stay visible, and the run shrinks to what lies beyond them.
        // For 100 bits whose last 80 are equal, n - run is 20, so shown becomes 32 and run 68.
        shown = std::max(n - run, std::min(32, n));
        run = n - shown;
        if (run < 16)
            shown = n;
        else {
            // The cut falls on a byte boundary, and the suffix counts what is left after it: 100
            // bits with the last 59 equal give 41, rounded to 48, and "52 bits" follow. At least
            // 16 bits lie past the cut here, so rounding up by at most 7 cannot pass n.
            shown = (shown + 7) / 8 * 8;
            suffix = format(" - %lld bits=%lld follow", n - shown, b);
        }
    }
    const std::string header = " " + std::string(name) + format(" %lld bits:", n);
    out << header;
    const std::string indent(header.size(), ' ');
    // A hex byte takes nine columns, the same as a separator and eight bits in printBitRows, so
    // each byte stands over its own bits. The bits still run lowest first: 0x01 stands over
    // 10000000.
    for (int i = 0; i < (shown + 7) / 8; ++i) {
        if (i > 0 && i % 8 == 0)
            out << "\n" << indent;
        out << format("     0x%02llX", data[i]);
    }
    out << suffix << "\n";
    if (shown > 0)
        printBitRows(out, indent, data, shown, suffix, 8);
}

// The ":count" after an item's data; "" when it is missing and not optional.
const char* readCount(const char*& q, long long& n, bool optional) {
    // When an optional count is absent, n keeps what the caller put there: the number of digits
    // for a binary item, 1 for a run.
    if (*q != ':')
        return optional ? nullptr : "";
    ++q;
    // Zero is refused, so an item that parses holds at least one bit.
    if (!decimal(q, n) || n <= 0)
        return "Decimal number expected after :";
    return nullptr;
}

// One "0x" number of a hex item, placed from the first byte after the `given` bits so far.
const char* readHexNumber(const char*& p, unsigned char* item, int& given) {
    p += 2;
    std::string digits;
    while (std::isxdigit(static_cast<unsigned char>(*p)) || (*p == '_' && !digits.empty())) {
        if (*p != '_')
            digits.push_back(*p);
        ++p;
    }
    if (digits.empty())
        return "Hex number expected";
    const int start = given / 8;
    const int n = int(digits.size());
    // An odd number of digits takes up a whole last byte. The bound is checked before the first
    // digit is stored, so an overlong number writes nothing.
    if (start + (n + 1) / 2 > ITEM_BYTES)
        return "Scan data longer than the buffer";
    // Digits are taken from the last one back, low nibble first, so 0x123 stores 0x23 and then
    // 0x01. The nibbles are ORed in, which relies on parseItem having cleared the item.
    for (int i = 0; i < n; ++i) {
        const int v = std::isdigit(static_cast<unsigned char>(digits[std::size_t(n - 1 - i)]))
                          ? digits[std::size_t(n - 1 - i)] - '0'
                          : std::tolower(digits[std::size_t(n - 1 - i)]) - 'a' + 10;
        item[start + i / 2] = static_cast<unsigned char>(item[start + i / 2] | v << (4 * (i % 2)));
    }
    // The next number starts on a fresh byte: after 0x123 given is 16, and a following 0x4 lands
    // in byte 2.
    given = (start + (n + 1) / 2) * 8;
    skipBlanks(p);
    return nullptr;
}

// Hex numbers one after another, then the count of bits they make.
const char* parseHexItem(const char*& p, unsigned char* item, int& bits) {
    int given = 0;
    while (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        if (const char* error = readHexNumber(p, item, given))
            return error;
    if (*p != ':')
        return ": must follow sequence of hex numbers";
    long long n = 0;
    if (const char* error = readCount(p, n, false))
        return *error ? error : "Decimal number expected after :";
    // given counts whole bytes, so a count may fall below it: 0x1FF gives 16 bits and ":9" passes.
    // A count above it pads the item with the zeros parseItem left there.
    if (n < given - 8)
        return "Hex data longer than size specified";
    if (n > ITEM_BYTES * 8)
        return "Scan data longer than the buffer";
    for (int i = int(n); i < given; ++i)
        setBit(item, i, false);
    bits = int(n);
    return nullptr;
}

// "0b" digits, the last the first bit, with a count of bits that may widen them.
const char* parseBinaryItem(const char*& p, unsigned char* item, int& bits) {
    p += 2;
    std::string digits;
    while (*p == '0' || *p == '1' || (*p == '_' && !digits.empty())) {
        if (*p != '_')
            digits.push_back(*p);
        ++p;
    }
    if (digits.empty() || std::isdigit(static_cast<unsigned char>(*p)))
        return "Binary data must be 0 or 1 digits";
    // Preset to the digit count, which stands when no ":count" follows. The checks below keep the
    // digits within n and n within the item, so the loop cannot write past it.
    long long n = static_cast<long long>(digits.size());
    if (const char* error = readCount(p, n, true))
        return error;
    if (n < static_cast<long long>(digits.size()))
        return "Binary data longer than size specified";
    if (n > ITEM_BYTES * 8)
        return "Scan data longer than the buffer";
    // The last digit typed becomes bit 0: 0b110 stores 0, 1, 1, and 0b110:8 adds five zero bits
    // after them.
    for (std::size_t i = 0; i < digits.size(); ++i)
        setBit(item, int(i), digits[digits.size() - 1 - i] == '1');
    bits = int(n);
    return nullptr;
}

// "0s" or "1s": a run of one level, one bit unless counted.
const char* parseRunItem(const char*& p, unsigned char* item, int& bits) {
    const bool one = p[0] == '1';
    p += 2;
    long long n = 1;
    if (const char* error = readCount(p, n, true))
        return error;
    if (n > ITEM_BYTES * 8)
        return "Scan data longer than the buffer";
    for (int i = 0; i < int(n); ++i)
        setBit(item, i, one);
    bits = int(n);
    return nullptr;
}

// A decimal value with its count of bits, or a lone 0 or 1 as one bit.
const char* parseDecimalItem(const char*& p, unsigned char* item, int& bits) {
    long long value = 0;
    if (!decimal(p, value))
        return "Decimal number expected";
    // Only 0 and 1 have an obvious width, so any other value must say how many bits it fills.
    if (*p != ':') {
        if (value != 0 && value != 1)
            return ": must follow decimal number different than 0 or 1";
        item[0] = static_cast<unsigned char>(value);
        bits = 1;
        return nullptr;
    }
    long long n = 0;
    if (const char* error = readCount(p, n, false))
        return error;
    if (n > ITEM_BYTES * 8)
        return "Scan data longer than the buffer";
    // The low 32 bits of the value are placed lowest first, and a longer count leaves zeros above
    // them: 5:4 stores 1, 0, 1, 0.
    for (int i = 0; i < 32 && i < n; ++i)
        setBit(item, i, (std::uint32_t(value) >> i) & 1);
    bits = int(n);
    return nullptr;
}

// One scan data item into `item`; its length in bits through `bits`.
const char* parseItem(const char*& p, unsigned char* item, int& bits) {
    // The item buffer is shared between items, so it is cleared each time; the hex digits are ORed
    // into it and widened items take their padding from it.
    std::memset(item, 0, ITEM_BYTES);
    bits = 0;
    if (*p == ':')
        return ": must be adjacent to data";
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return "Data to scan must start from digit";
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return parseHexItem(p, item, bits);
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
        return parseBinaryItem(p, item, bits);
    // The prefixed forms are tried before the decimal one because their leading 0 or 1 would also
    // read as a decimal number. The character after "s" must not continue a word.
    if ((p[0] == '0' || p[0] == '1') && (p[1] == 's' || p[1] == 'S') && !isWordChar(p[2]))
        return parseRunItem(p, item, bits);
    return parseDecimalItem(p, item, bits);
}

// Data items up to the end of the items into `buffer` (of `capacity` bytes); options go to `option`.
const char* parseData(const char*& p, unsigned char* buffer, int capacity, int& bits,
                      const std::function<const char*(const char*&)>& option) {
    bits = 0;
    std::memset(buffer, 0, std::size_t(capacity));
    skipBlanks(p);
    while (!itemsEnd(p)) {
        // Options may stand anywhere between the items. The callback must move p past the option
        // or return an error, or this loop would not end.
        if (*p == '/') {
            if (const char* error = option(p))
                return error;
            skipBlanks(p);
            continue;
        }
        bool reversed = false;
        // A leading "-" reverses the bit order of the one item after it: 0b110 adds 0, 1, 1 to the
        // scan, while -0b110 adds 1, 1, 0.
        if (*p == '-') {
            reversed = true;
            ++p;
            skipBlanks(p);
        }
        int n = 0;
        unsigned char* item = shared().item;
        if (const char* error = parseItem(p, item, n))
            return error;
        if (bits + n > capacity * 8)
            return "Scan data longer than the buffer";
        // Items are packed with no gap, the first one typed in the lowest bits, whatever byte
        // boundary the one before it ended on.
        for (int i = 0; i < n; ++i)
            setBit(buffer, bits + i, getBit(item, reversed ? n - 1 - i : i));
        bits += n;
        skipBlanks(p);
    }
    return nullptr;
}

} // namespace

// kind picks the operation: 'w' writes, 't' writes and reads, 'r' reads, and any other value
// recirculates. The first two take data items, the others only bit counts. What is read stays in
// the shared state for a later compare.
const char* OrvJtagCmdExec::scan(const char*& p, char kind, bool ir) {
    if (!access_)
        return "No JTAG access to scan with: select a device or the whole chain first";
    SharedScanState& state = shared();
    const int endState = access_->GetEndState();
    bool partial = false;
    // /partial parks the TAP in the shift state after this scan, so that a following scan can
    // carry on shifting; /es is accepted and leaves the end state as it is.
    const auto option = [&](const char*& q) -> const char* {
        if (keyword(q, "/partial"))
            partial = true;
        else if (!keyword(q, "/es"))
            return "Unrecognized option (/es and /partial are allowed).";
        return nullptr;
    };
    int n = 0;
    if (kind == 'w' || kind == 't') {
        if (const char* error = parseData(p, state.write, WRITE_BYTES, n, option))
            return error;
        if (display_)
            printScanResult(*display_, "wr", state.write, n);
    } else {
        skipBlanks(p);
        while (!itemsEnd(p)) {
            if (*p == '/') {
                if (const char* error = option(p))
                    return error;
            } else {
                long long bits = 0;
                if (!decimal(p, bits) || bits <= 0)
                    return "Number of bits to scan expected";
                // Several counts add up, so "8 16" scans 24 bits.
                n += int(bits);
                if (n > READ_BYTES * 8)
                    return "Scan data longer than the buffer";
            }
            skipBlanks(p);
        }
    }
    if (n > READ_BYTES * 8 || (kind == 't' && n > WRITE_BYTES * 8))
        return "Scan data longer than the buffer";
    // The errors above return before the end state is touched, and no return lies between here and
    // the restore below, so /partial holds for this scan alone.
    if (partial)
        access_->SetEndState(ir ? JTAG_SHIFT_IR : JTAG_SHIFT_DR);
    if (kind != 'w')
        std::memset(state.read, 0, sizeof state.read);
    switch (kind) {
    case 'w':
        ir ? access_->WriteIR(n, state.write) : access_->WriteDR(n, state.write);
        break;
    case 't':
        ir ? access_->TransferIR(n, state.write, state.read)
           : access_->TransferDR(n, state.write, state.read);
        break;
    case 'r':
        ir ? access_->ReadIR(n, state.read) : access_->ReadDR(n, state.read);
        break;
    default:
        ir ? access_->RecirculateIR(n, state.read) : access_->RecirculateDR(n, state.read);
        break;
    }
    access_->SetEndState(endState);
    // A plain write leaves the read buffer and its length alone, so a compare after it still
    // checks the most recent read.
    if (kind != 'w') {
        if (display_)
            printScanResult(*display_, "rd", state.read, n);
        state.readLength = n;
    }
    return nullptr;
}

// Checks the pattern against the first n bits of the last read, or with /setmask stores it as the
// mask and compares nothing. A mismatch comes back as error text like a syntax error, so it is
// noticed even with no display attached.
const char* OrvJtagCmdExec::compare(const char*& p) {
    SharedScanState& state = shared();
    bool setMask = false, useMask = false;
    if (*p)
        ++p; // the blank between "=" and what follows
    const auto option = [&](const char*& q) -> const char* {
        if (keyword(q, "/setmask"))
            setMask = true;
        else if (keyword(q, "/mask"))
            useMask = true;
        else
            return "Unrecognized option (only /setmask or /mask is allowed).";
        return nullptr;
    };
    unsigned char pattern[WRITE_BYTES];
    int n = 0;
    if (const char* error = parseData(p, pattern, MASK_BYTES, n, option))
        return error;
    if (setMask) {
        // The whole mask is cleared first, so bits beyond a short mask are zero and do not count:
        // with an 8-bit mask, bits 8 to 15 of a 16-bit pattern cannot fail a /mask compare.
        std::memset(state.mask, 0, sizeof state.mask);
        std::memcpy(state.mask, pattern, std::size_t((n + 7) / 8));
        state.maskLength = n;
        return nullptr;
    }
    if (useMask && state.maskLength < 0)
        return "Mask is not set - use j.= /setmask command to set the mask.";
    // A negative length means nothing has been read yet. A pattern shorter than the read is fine,
    // and the bits past it go unchecked.
    if (state.readLength < 0)
        return "No recent scan data read available.";
    if (n > state.readLength)
        return "More bits in pattern than in read data.";
    const int bytes = (n + 7) / 8;
    int differing = 0, lastDiffering = -1;
    for (int i = 0; i < bytes; ++i) {
        int mask = useMask ? state.mask[i] : 0xFF;
        // The last byte may be only partly covered by the pattern: for 12 bits, byte 1 is compared
        // under 0x0F.
        if (i == bytes - 1 && n % 8)
            mask &= (1 << (n % 8)) - 1;
        const int diff = (state.read[i] & mask) ^ (pattern[i] & mask);
        if (diff) {
            differing += __builtin_popcount(unsigned(diff));
            lastDiffering = i;
        }
    }
    if (differing == 0) {
        if (display_)
            *display_ << "All " << n << " bits are OK.\n";
        return nullptr;
    }
    if (display_) {
        std::ostream& d = *display_;
        d << "DATA COMPARE ERROR (" << differing << " bits are different)";
        for (int block = 0; block < n; block += 64) {
            // Once past the last differing byte the rest is summed up, unless it fits in one
            // block. With 256 bits and the last difference in byte 3, block 0 is printed and the
            // other 192 bits are reported as OK.
            if (block / 8 > lastDiffering && n - block > 64) {
                d << "  Skipped ...  - all " << n - block << " remaining bits are OK.\n";
                break;
            }
            const int bits = std::min(64, n - block);
            // The labels of these rows are all nine columns wide and each byte takes nine more, so
            // every bit number stands over the first bit of its byte.
            d << "\n  Bit#:  ";
            for (int i = 0; i < (bits + 7) / 8; ++i)
                d << format(" %-8lld", block + 8 * i);
            d << "\n";
            printBitRows(d, "    Read:", state.read + block / 8, bits, "", 8);
            if (useMask)
                printBitRows(d, "    Mask:", state.mask + block / 8, bits, "", 8);
            printBitRows(d, "    Comp:", pattern + block / 8, bits, "", 8);
            bool any = false;
            std::string row = "     Err:";
            for (int i = 0; i < bits; ++i) {
                if (i % 8 == 0)
                    row += " ";
                const bool differs = getBit(state.read, block + i) != getBit(pattern, block + i);
                any = any || differs;
                row += differs ? "X" : " ";
            }
            d << (any ? row + "\n" : std::string("  -- no errors --\n"));
        }
    }
    return "Data verification failed";
}
