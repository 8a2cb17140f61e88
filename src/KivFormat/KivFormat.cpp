/*
 * Turns raw target values into text and back, steered by width, kind and options. set stores these
 * and derives the patterns from them; format then fetches a value and prints it, while scan parses
 * text, stores the number and returns the characters taken. The TI floating-point kinds pass
 * through c3xToIeee and ieeeToC3x on the way. The fields are public, but the patterns change only
 * through set, so a width, kind or option altered directly leaves them stale. baseSegment is no
 * part of the patterns and may change between calls.
 */
#include "KivFormat/KivFormat.h"

#include "KivFormat/C3xFloat.h"
#include "core/KivAssert.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Leading white space and the characters up to the next white space: how far a number reaches.
int tokenLength(const char* in) {
    // The casts matter: isspace is undefined for a negative char, which bytes above 0x7F can be.
    int n = 0;
    while (in[n] && std::isspace(static_cast<unsigned char>(in[n])))
        ++n;
    while (in[n] && !std::isspace(static_cast<unsigned char>(in[n])))
        ++n;
    return n;
}

bool isTiKind(int kind) {
    return kind >= 100 && kind <= 199;
}

// A radix pattern made with the character count; widths come from an 8-bit field, so it always fits.
template <std::size_t N> void radixPattern(char (&pattern)[N], const char* maker, int characters) {
    // The maker is itself a printf format: its %% leaves a percent sign and its %d takes the
    // character count, so "%%0%dlX" with 8 makes "%08lX".
    char made[32];
    const int length = std::snprintf(made, sizeof made, maker, characters);
    const std::size_t kept = length < 0 ? 0 : std::min<std::size_t>(std::size_t(length), N - 1);
    std::memcpy(pattern, made, kept);
    pattern[kept] = 0;
}

} // namespace

KivFormat::KivFormat(int width_, int kind_, int prefixOrSign, int callerFlag, int noZeroFill) {
    set(width_, kind_, prefixOrSign, callerFlag, noZeroFill);
}

// Width and kind are cut to eight bits. For the two flags only bit 0 of the argument counts, while
// any nonzero prefixOrSign sets its option. All three fields must be stored before buildPatterns,
// which reads them directly and through getWidth.
void KivFormat::set(int width_, int kind_, int prefixOrSign, int callerFlag, int noZeroFill) {
    width = std::uint8_t(width_);
    kind = std::uint8_t(kind_);
    if (prefixOrSign)
        options |= PrefixOrSign;
    else
        options &= ~std::uint32_t(PrefixOrSign);
    options = (options & ~std::uint32_t(NoZeroFill | CallerFlag)) | ((noZeroFill & 1) ? NoZeroFill : 0u) |
              ((callerFlag & 1) ? CallerFlag : 0u);
    if (!buildPatterns())
        KIV_ASSERT_FAILED("invalid format kind");
}

// False for a kind without a case here, leaving the patterns as they were.
bool KivFormat::buildPatterns() {
    const bool prefix = options & PrefixOrSign;
    const bool noFill = options & NoZeroFill;
    auto patterns = [this](const char* output, const char* input) {
        std::snprintf(outputPattern, sizeof outputPattern, "%s", output);
        std::snprintf(inputPattern, sizeof inputPattern, "%s", input);
    };
    switch (kind) {
    case IeeeSingle:
    case C3xSingle:
        patterns("%15.07g", "%f");
        return true;
    case IeeeDouble:
        patterns("%24.016lg", "%lf");
        return true;
    case C3xShort:
        patterns("%9.05g", "%f");
        return true;
    case C3xExtended:
        patterns("%18.010lg", "%lf");
        return true;
    case SegmentLinear:
    case SegmentPacked:
        patterns("%p", "%p");
        return true;
    case Binary:
    // Both kinds are converted by hand in format and scan, so the patterns keep their earlier
    // content.
    case Character:
        return true;
    case Octal:
        // The written prefix takes its characters out of getWidth, and the digits behind it are
        // zero-filled whatever NoZeroFill says, since blanks would split the prefix from the
        // number. Width 32 gives "0%011lo" here and "0x%08lX" for hexadecimal.
        if (prefix)
            radixPattern(outputPattern, "0%%0%dlo", getWidth() - 1);
        else
            radixPattern(outputPattern, noFill ? "%%%dlo" : "%%0%dlo", getWidth());
        std::snprintf(inputPattern, sizeof inputPattern, "%%lo");
        return true;
    case Decimal:
        if (prefix)
            radixPattern(outputPattern, noFill ? "%%+%dld" : "%%+0%dld", getWidth());
        else
            radixPattern(outputPattern, noFill ? "%%%dlu" : "%%0%dlu", getWidth());
        std::snprintf(inputPattern, sizeof inputPattern, "%%ld");
        return true;
    case Hexadecimal:
        if (prefix)
            radixPattern(outputPattern, "0x%%0%dlX", getWidth() - 2);
        else
            radixPattern(outputPattern, noFill ? "%%%dlX" : "%%0%dlX", getWidth());
        std::snprintf(inputPattern, sizeof inputPattern, "%%lX");
        return true;
    default:
        return false;
    }
}

// The fixed numbers repeat the field widths in buildPatterns and the segment layouts printed by
// format, so they must change together.
int KivFormat::getWidth() const {
    const bool prefix = options & PrefixOrSign;
    switch (kind) {
    case IeeeSingle:
    case C3xSingle:
        return 15;
    case IeeeDouble:
        return 24;
    case Binary:
        return width;
    case Octal:
        return (width + 2) / 3 + (prefix ? 1 : 0);
    case Decimal:
        // 100/332 approximates the decimal digits per bit: widths 8, 16 and 32 give 3, 5 and 10,
        // the lengths of 255, 65535 and 4294967295. A signed display adds one.
        return (width + 3) * 100 / 332 + (prefix ? 1 : 0);
    case Hexadecimal:
        return (width + 3) / 4 + (prefix ? 2 : 0);
    case SegmentLinear:
        return 9;
    case SegmentPacked:
        return 13;
    case C3xShort:
        return 9;
    case C3xExtended:
        return 18;
    case Character:
        return 1;
    default:
        KIV_ASSERT_FAILED("invalid format kind");
        return 0;
    }
}

std::uint32_t KivFormat::readByWidth(const void* value) const {
    if (width == 8)
        return *static_cast<const std::uint8_t*>(value);
    if (width == 16) {
        // Copied instead of read through a cast pointer, since the value may lie at any address.
        std::uint16_t v = 0;
        std::memcpy(&v, value, 2);
        return v;
    }
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    return v;
}

void KivFormat::storeByByteSize(void* value, std::uint32_t number) const {
    switch (getByteSize()) {
    case 1: {
        const std::uint8_t v = std::uint8_t(number);
        std::memcpy(value, &v, 1);
        break;
    }
    case 2: {
        const std::uint16_t v = std::uint16_t(number);
        std::memcpy(value, &v, 2);
        break;
    }
    case 3:
    case 4:
        std::memcpy(value, &number, 4);
        break;
    default:
        break;
    }
}

int KivFormat::format(char* out, const void* value) const {
    switch (kind) {
    case IeeeSingle: {
        float v = 0;
        std::memcpy(&v, value, sizeof v);
        return std::sprintf(out, outputPattern, double(v));
    }
    case IeeeDouble: {
        double v = 0;
        std::memcpy(&v, value, sizeof v);
        return std::sprintf(out, outputPattern, v);
    }
    case C3xShort:
    case C3xSingle: {
        float v = 0;
        c3xToIeee(kind == C3xShort ? 16 : 32, value, &v);
        return std::sprintf(out, outputPattern, double(v));
    }
    case C3xExtended: {
        double v = 0;
        c3xToIeee(40, value, &v);
        return std::sprintf(out, outputPattern, v);
    }
    case Binary: {
        const std::uint32_t v = readByWidth(value);
        for (int i = 0; i < width; ++i) {
            const int bit = width - 1 - i;
            // readByWidth delivers at most 32 bits, and a shift by 32 or more is undefined, so
            // higher positions of a wider format show '0'.
            out[i] = (bit < 32 && ((v >> bit) & 1)) ? '1' : '0';
        }
        out[width] = 0;
        return width;
    }
    case SegmentLinear: {
        std::uint32_t linear = 0;
        std::memcpy(&linear, value, 4);
        const std::uint32_t base = std::uint32_t(baseSegment) * 16;
        // The subtraction is unsigned, so an address below the base wraps to a huge number and one
        // comparison checks both ends of the 64K segment. With baseSegment 0x1000, address 0x12345
        // prints as 1000:2345.
        if (linear - base <= 0xFFFF)
            return std::sprintf(out, "%04X:%04X", unsigned(baseSegment), unsigned(linear - base));
        // Outside that segment, address bits 16 to 19 become the segment's top digit: 0xB8000
        // prints as B000:8000.
        return std::sprintf(out, "%04X:%04X", unsigned((linear >> 4) & 0xF000), unsigned(linear & 0xFFFF));
    }
    case SegmentPacked: {
        std::uint32_t packed = 0;
        std::memcpy(&packed, value, 4);
        return std::sprintf(out, "0x%04X:0x%04X", unsigned(packed >> 16), unsigned(packed & 0xFFFF));
    }
    case Character: {
        const std::uint32_t v = readByWidth(value);
        // The range test comes first because isprint is defined only for unsigned char values and
        // EOF.
        out[0] = (v < 256 && std::isprint(int(v))) ? char(v) : '.';
        out[1] = 0;
        return 1;
    }
    case Octal:
    case Decimal:
    case Hexadecimal: {
        std::uint32_t v = readByWidth(value);
        if (kind == Decimal && (options & PrefixOrSign)) {
            // The display was made for a 32-bit long: a 4-byte value is signed as it stands, a narrower
            // one is sign-extended from its own width.
            long signedValue = width == 8    ? long(std::int8_t(v))
                               : width == 16 ? long(std::int16_t(v))
                                             : long(std::int32_t(v));
            return std::sprintf(out, outputPattern, signedValue);
        }
        // The radix patterns carry an l modifier, so the argument must be a long even where long
        // has 64 bits.
        return std::sprintf(out, outputPattern, static_cast<unsigned long>(v));
    }
    default:
        // TI kinds with a conversion were handled above; another number from 100 to 199 prints as,
        // say, "float(104)".
        if (isTiKind(kind))
            return std::sprintf(out, "float(%d)", int(kind));
        out[0] = 0;
        return 0;
    }
}

namespace {

// Parses into a local first, so value stays untouched when no number is found; scanDouble does the
// same.
int scanSingle(std::uint8_t kind, const char* in, void* value) {
    float v = 0;
    if (std::sscanf(in, "%g", &v) != 1)
        return 0;
    if (kind == KivFormat::IeeeSingle)
        std::memcpy(value, &v, sizeof v);
    else
        ieeeToC3x(kind == KivFormat::C3xShort ? 16 : 32, &v, value);
    return tokenLength(in);
}

int scanDouble(std::uint8_t kind, const char* in, void* value) {
    double v = 0;
    if (std::sscanf(in, "%lg", &v) != 1)
        return 0;
    if (kind == KivFormat::IeeeDouble)
        std::memcpy(value, &v, sizeof v);
    else
        ieeeToC3x(40, &v, value);
    return tokenLength(in);
}

// Characters the binary digits and the blanks before them take, 0 without a digit.
int scanBinary(const char* in, std::uint32_t& v) {
    int n = 0;
    while (in[n] && std::isspace(static_cast<unsigned char>(in[n])))
        ++n;
    const int digitsStart = n;
    // Stops at the first other character, so "101x" gives 5 and length 3. The caller passes v as
    // 0, because digits are shifted into what it holds; beyond 32 digits the leading ones drop
    // out.
    while (in[n] == '0' || in[n] == '1')
        v = (v << 1) | std::uint32_t(in[n++] - '0');
    return n == digitsStart ? 0 : n;
}

// The flag must agree with the pattern, as sscanf writes a long for %ld and an unsigned long for
// %lo and %lX. "-1" becomes 0xFFFFFFFF, which storeByByteSize cuts to 0xFF for width 8.
bool scanInteger(bool decimal, const char* inputPattern, const char* in, std::uint32_t& v) {
    if (decimal) {
        long number = 0;
        if (std::sscanf(in, inputPattern, &number) != 1)
            return false;
        v = std::uint32_t(number);
    } else {
        unsigned long number = 0;
        if (std::sscanf(in, inputPattern, &number) != 1)
            return false;
        v = std::uint32_t(number);
    }
    return true;
}

int scanLinear(const char* in, void* value) {
    // A 32-bit address read as hexadecimal: the pointer conversion would store a host pointer's
    // eight bytes into the four the value holds.
    unsigned long v = 0;
    if (std::sscanf(in, "%lx", &v) != 1)
        return 0;
    const std::uint32_t address = std::uint32_t(v);
    std::memcpy(value, &address, 4);
    return tokenLength(in);
}

int scanPacked(const char* in, void* value) {
    unsigned segment = 0, offset = 0;
    if (std::sscanf(in, "%x:%x", &segment, &offset) != 2 &&
        std::sscanf(in, "0x%x:0x%x", &segment, &offset) != 2 &&
        std::sscanf(in, "0X%x:0X%x", &segment, &offset) != 2)
        return 0;
    // Each half is masked to 16 bits so that a long offset cannot spill into the segment:
    // "1234:5678" packs to 0x12345678.
    const std::uint32_t packed = ((segment & 0xFFFF) << 16) | (offset & 0xFFFF);
    std::memcpy(value, &packed, 4);
    return tokenLength(in);
}

} // namespace

int KivFormat::scan(const char* in, void* value) const {
    switch (kind) {
    case IeeeSingle:
    case C3xShort:
    case C3xSingle:
        return scanSingle(kind, in, value);
    case IeeeDouble:
    case C3xExtended:
        return scanDouble(kind, in, value);
    case Binary: {
        std::uint32_t v = 0;
        const int n = scanBinary(in, v);
        if (n == 0)
            return 0;
        storeByByteSize(value, v);
        return n;
    }
    case Octal:
    case Decimal:
    case Hexadecimal: {
        std::uint32_t v = 0;
        if (!scanInteger(kind == Decimal, inputPattern, in, v))
            return 0;
        storeByByteSize(value, v);
        return tokenLength(in);
    }
    case SegmentLinear:
        return scanLinear(in, value);
    case SegmentPacked:
        return scanPacked(in, value);
    case Character:
        if (in[0] == 0)
            return 0;
        // Blanks are not skipped: a space is read as the value 0x20. The unsigned cast keeps a
        // byte above 0x7F from being sign-extended in a wider store.
        storeByByteSize(value, static_cast<unsigned char>(in[0]));
        return 1;
    default:
        return 0;
    }
}
