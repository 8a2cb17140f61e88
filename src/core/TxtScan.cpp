/*
 * Splits a source text into identifiers, numbers, quoted literals and single characters. GetToken
 * skips blanks, line ends and comments and picks a scanner by the first character; a scanner ends
 * through finish, which moves pos past the token, or through fail, which leaves pos where it is.
 * Text, kind and value are members that the next call overwrites. Only pointers into the source
 * are kept, so it must stay alive and unchanged while it is scanned.
 */
#include "core/TxtScan.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

const char* const InvalidBinary = "Invalid binary number";
const char* const InvalidHex = "Invalid hex number";
const char* const NotTerminated = "String not terminated";
const char* const TooLongChar = "Too long character constant";
// A token that does not fit the fixed buffer is refused rather than cut: a cut name could silently
// match another one.
const char* const TooLong = "Token too long";

// Character classes in ASCII only: the scanner must not change with the process locale. One table
// lookup per character, as every byte of a symbol text passes through here.
enum CharClass : uint8_t {
    // Each class is a bit of its own, so that one test can cover several classes, as for the later
    // characters of a name.
    Blank = 1, // space, tab, carriage return
    Digit = 2,
    Letter = 4,
    HexLetter = 8,
    Underscore = 16
};

// Filled at compile time, so it can be used before any static initialisation has run.
constexpr struct CharClasses {
    uint8_t of[256] = {};
    constexpr CharClasses() {
        of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] =
            of[static_cast<unsigned char>('\r')] = Blank;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = Digit;
        // The letters a to f carry both bits: they are letters in a name and digits in a hex
        // number.
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = of[c - 'a' + 'A'] = c <= 'f' ? Letter | HexLetter : Letter;
        of[static_cast<unsigned char>('_')] = Underscore;
    }
} classes;

inline uint8_t classOf(char c) {
    // Without the cast, a byte above 127 would index before the table where char is signed.
    return classes.of[static_cast<unsigned char>(c)];
}
inline bool isDigit(char c) {
    return (classOf(c) & Digit) != 0;
}
inline bool isLetter(char c) {
    return (classOf(c) & Letter) != 0;
}
inline bool isHexLetter(char c) {
    return (classOf(c) & HexLetter) != 0;
}
inline bool isHexDigit(char c) {
    return (classOf(c) & (Digit | HexLetter)) != 0;
}
// Expects a character that isHexDigit accepts; for others the result means nothing. Both f and F
// give 15.
uint32_t hexValue(char c) {
    if (isDigit(c))
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

// Reals are read as the C library reads them in the C locale, whatever locale the program runs in.
double readReal(const char* digits) {
    // Created at the first real number and kept for the life of the program. If it cannot be
    // created, the current locale's reading is used.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale)
        return strtod_l(digits, nullptr, cLocale);
    return std::strtod(digits, nullptr);
}

} // namespace

TxtScan::TxtScan(const char* source, int32_t length) : buffer(new char[TextSize]) {
    text = buffer.get();
    flags = 0;
    Init(source, length);
    if (!source)
        std::strcpy(text, "Init not called");
}

TxtScan::~TxtScan() = default;

// Starts at the beginning of a new text without touching flags, so they carry over from one source
// to the next.
void TxtScan::Init(const char* source, int32_t length) {
    static const char empty[] = "";
    if (!source) {
        source = empty;
        length = 0;
    }
    pos = source;
    tokenStart = source;
    // A negative length means that the source is zero-terminated and is to be measured here.
    end = length < 0 ? source + std::strlen(source) : source + length;
    std::strcpy(text, "GetToken not called");
    kind = TxtError;
    line = 1;
    column = 1;
    prevLine = 0;
}

bool TxtScan::room(size_t length) {
    // Strictly less, because the terminating zero needs a place too: a capacity of 8 holds 7
    // characters.
    if (length < capacity)
        return true;
    if ((flags & TxtLongTokens) == 0)
        return false;
    // Doubling keeps the number of copies small when a token grows one character at a time.
    const size_t grown = std::max(capacity * 2, length + 1);
    std::unique_ptr<char[]> larger(new char[grown]);
    // The scanners ask for room while a token is half stored, so the old contents must move along.
    // Pointers into the old buffer end here, which is why text is set again below.
    std::memcpy(larger.get(), buffer.get(), capacity);
    buffer = std::move(larger);
    capacity = grown;
    text = buffer.get();
    return true;
}

int32_t TxtScan::fail(const char* message) {
    // An error consumes nothing: the caller sees the same error again until it restarts.
    std::strcpy(text, message);
    kind = TxtError;
    return kind;
}

int32_t TxtScan::finish(int32_t tokenKind, const char* after) {
    // Has to come before pos moves, as it measures from the token's start. No token spans a line
    // end, so line needs no change.
    column += static_cast<int32_t>(after - pos);
    pos = after;
    kind = tokenKind;
    return kind;
}

int32_t TxtScan::GetToken() {
    // Taken before line ends are skipped: prevLine is the line on which the previous token ended,
    // even when the next one is several lines further down.
    if (column != 1)
        prevLine = line;
    const char* p = pos;
    while (p < end) {
        char c = *p;
        if (classOf(c) & Blank) {
            ++column;
            ++p;
        } else if (c == '\n') {
            ++line;
            column = 1;
            ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '/') {
            // The column is not counted here: a comment runs up to a line end, which resets it, or
            // to the end of the text.
            while (p < end && *p != '\n' && *p != '\0')
                ++p;
        } else {
            break;
        }
    }
    pos = p;
    tokenStart = p;
    text[0] = '\0';
    tooLarge = false;
    // A zero byte ends the text even before end. As pos stays there, further calls report the end
    // again.
    if (p >= end || *p == '\0') {
        kind = TxtEnd;
        return kind;
    }

    char c = *p;
    bool hexDefault = (flags & TxtHexDefault) != 0;
    // With TxtHexDefault no names are formed: a to f begin a number, and other letters come back
    // as single characters.
    if (!hexDefault && (classOf(c) & (Letter | Underscore))) {
        const char* q = p + 1;
        while (q < end && (classOf(*q) & (Letter | Digit | Underscore)))
            ++q;
        if (!room(static_cast<size_t>(q - p)))
            return fail(TooLong);
        std::memcpy(text, p, static_cast<size_t>(q - p));
        text[q - p] = '\0';
        return finish(TxtIdent, q);
    }
    // A $ begins a number only when a hex digit follows; otherwise it is returned as a character.
    if (isDigit(c) || (c == '$' && p + 1 < end && isHexDigit(p[1])) || (hexDefault && isHexLetter(c)))
        return scanNumber();
    if (c == '"' || c == '\'')
        return scanQuoted();
    text[0] = c;
    text[1] = '\0';
    return finish(TxtChar, p + 1);
}

int32_t TxtScan::scanNumber() {
    const char* p = pos;
    if (p[0] == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X'))
        return scanHex(p + 2, true);
    if (p[0] == '$')
        return scanHex(p + 1, true);

    // The base may depend on what follows the digits, so the whole run is looked over before
    // anything is converted.
    bool letter = isHexLetter(p[0]);
    const char* run = p + 1;
    while (run < end && (classOf(*run) & (Digit | HexLetter | Underscore))) {
        letter = letter || isHexLetter(*run);
        ++run;
    }
    // Tested before the 0b prefix, since b is a hex digit as well: 0b1h is hex B1, or 177, while
    // 0b1 without TxtHexDefault is binary 1.
    if (run < end && (*run == 'h' || *run == 'H'))
        return scanHex(p, false);
    // Only a run with a hex letter is taken as hex here: 1F gives 31, but 12 stays decimal.
    if ((flags & TxtHexDefault) && letter)
        return scanHex(p, false);
    if (p[0] == '0' && p + 1 < end && (p[1] == 'b' || p[1] == 'B'))
        return scanBinary(p + 2);
    return scanDecimal();
}

void TxtScan::setNumber(uint64_t number) {
    // Keeps the low 32 bits as a signed value, so FFFFFFFF reads as -1 here while number64 holds
    // 4294967295.
    value.number = static_cast<int32_t>(static_cast<uint32_t>(number));
    number64 = number;
}

const char* TxtScan::sizeSuffix(const char* p, uint64_t& number) {
    // The suffix counts only when no letter follows it: 4k becomes 4096, but in 4kb nothing is
    // consumed.
    if (p >= end || (p + 1 < end && isLetter(p[1])))
        return p;
    if (*p == 'k' || *p == 'K') {
        // The shift by 10 drops the top 10 bits, so it loses something exactly when one of bits 54
        // to 63 is set.
        tooLarge = tooLarge || (number >> 54) != 0;
        number <<= 10;
        return p + 1;
    }
    if (*p == 'm' || *p == 'M') {
        tooLarge = tooLarge || (number >> 44) != 0;
        number <<= 20;
        return p + 1;
    }
    return p;
}

int32_t TxtScan::scanHex(const char* digits, bool prefixed) {
    // Unsigned arithmetic: higher digits fall off without overflow, and tooLarge tells that they did.
    uint64_t number = 0;
    int n = 0;
    const char* q = digits;
    for (; q < end && (isHexDigit(*q) || *q == '_'); ++q) {
        if (*q == '_')
            continue;
        if (!room(static_cast<size_t>(n) + 1))
            return fail(TooLong);
        text[n++] = *q;
        // Tested before the digit is added: once the top four bits are in use, the next digit
        // pushes them out. Leading zeros therefore never set tooLarge, however many there are.
        tooLarge = tooLarge || (number >> 60) != 0;
        number = number * 16 + hexValue(*q);
    }
    // Underscores are not counted, so 0x_ is refused just like 0x alone.
    if (n == 0)
        return fail(InvalidHex);
    // The closing h belongs only to the form without a prefix; in 0x1h it is a stray letter and
    // makes the number invalid.
    if (!prefixed && q < end && (*q == 'h' || *q == 'H'))
        ++q;
    q = sizeSuffix(q, number);
    if (q < end && isLetter(*q))
        return fail(InvalidHex);
    text[n] = '\0';
    setNumber(number);
    return finish(TxtNumber, q);
}

int32_t TxtScan::scanBinary(const char* digits) {
    uint64_t number = 0;
    int n = 0;
    const char* q = digits;
    for (; q < end && (*q == '0' || *q == '1' || *q == '_'); ++q) {
        if (*q == '_')
            continue;
        if (!room(static_cast<size_t>(n) + 1))
            return fail(TooLong);
        text[n++] = *q;
        // The highest bit is about to be shifted out by the next digit.
        tooLarge = tooLarge || (number >> 63) != 0;
        number = number * 2 + static_cast<uint64_t>(*q - '0');
    }
    if (n == 0)
        return fail(InvalidBinary);
    q = sizeSuffix(q, number);
    // Refuses 0b102 as a whole instead of splitting it into 0b10 and 2.
    if (q < end && (isDigit(*q) || isLetter(*q)))
        return fail(InvalidBinary);
    text[n] = '\0';
    setNumber(number);
    return finish(TxtNumber, q);
}

int32_t TxtScan::scanDecimal() {
    uint64_t number = 0;
    const char* q = pos;
    bool overflow = false;
    for (; q < end && isDigit(*q); ++q) {
        const auto digit = static_cast<uint64_t>(*q - '0');
        // Checks before multiplying, as unsigned arithmetic would wrap unnoticed:
        // 1844674407370955161 can still take the digit 5, but a 6 would exceed the 64-bit maximum.
        overflow = overflow || number > (UINT64_MAX - digit) / 10;
        number = number * 10 + digit;
    }
    const char* integerEnd = q;

    if (q < end && (*q == '.' || *q == 'e' || *q == 'E')) {
        // Looks ahead with r, so that q and integerEnd still mark the integer if no real number
        // comes of it.
        const char* r = q;
        bool real = true;
        if (*r == '.') {
            ++r;
            while (r < end && isDigit(*r))
                ++r;
        }
        if (r < end && (*r == 'e' || *r == 'E')) {
            const char* s = r + 1;
            if (s < end && (*s == '+' || *s == '-'))
                ++s;
            // An exponent needs a digit: 12e5 is a real, while 12ex gives the integer 12 and
            // leaves ex for the next token.
            if (s < end && isDigit(*s)) {
                while (s < end && isDigit(*s))
                    ++s;
                r = s;
            } else {
                real = false;
            }
        }
        if (real) {
            if (!room(static_cast<size_t>(r - pos)))
                return fail(TooLong);
            std::memcpy(text, pos, static_cast<size_t>(r - pos));
            text[r - pos] = '\0';
            value.real = readReal(text);
            return finish(TxtReal, r);
        }
    }

    if (!room(static_cast<size_t>(integerEnd - pos)))
        return fail(TooLong);
    std::memcpy(text, pos, static_cast<size_t>(integerEnd - pos));
    text[integerEnd - pos] = '\0';
    // A real number's digits may be as many as they like: only an integer can be too large.
    tooLarge = overflow;
    const char* after = sizeSuffix(integerEnd, number);
    setNumber(number);
    // The kind tells whether a suffix was applied: 64 is TxtDecimal, and 64k is TxtNumber with the
    // value 65536, though text holds 64 in both cases.
    return finish(after != integerEnd ? TxtNumber : TxtDecimal, after);
}

int32_t TxtScan::scanQuoted() {
    const char quote = *pos;
    const bool raw = (flags & TxtRawStrings) != 0;
    const char* p = pos + 1;
    long n = 0; // characters of the literal; only those that fit are stored
    for (;;) {
        // A literal has to end on the line it begins on.
        if (p >= end || *p == '\0' || *p == '\r' || *p == '\n')
            return fail(NotTerminated);
        char c = *p;
        if (c == quote) {
            if (p + 1 < end && p[1] == quote) {
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        if (c == '\\' && !raw) {
            ++p;
            if (p >= end || *p == '\0' || *p == '\r' || *p == '\n')
                return fail(NotTerminated);
            // Besides n, r and t, an escaped character stands for itself, so a backslash puts a
            // quote or another backslash into the literal.
            c = *p == 'n' ? '\n' : *p == 'r' ? '\r' : *p == 't' ? '\t' : *p;
        }
        ++p;
        // A full buffer does not end the loop: the closing quote is looked for first, so an open
        // literal is reported as not terminated and not as too long.
        if (room(static_cast<size_t>(n) + 1))
            text[n] = c;
        ++n;
    }

    if (quote == '"') {
        if (!room(static_cast<size_t>(n)))
            return fail(TooLong);
        text[n] = '\0';
        return finish(TxtString, p);
    }
    if (n > 4)
        return fail(TooLongChar);
    // The characters are packed with the first one highest: 'AB' gives 0x4142, or 16706, and an
    // empty constant gives 0.
    uint32_t number = 0;
    for (long i = 0; i < n; ++i)
        number =
            (number << 8) | static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    text[0] = '\0';
    setNumber(number);
    return finish(TxtNumber, p);
}
