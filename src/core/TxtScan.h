#pragma once
// The line tokenizer behind the system's text parsers. It cuts tokens in place from a text that the
// caller owns and keeps the line and column of each token for error messages.

#include <cstdint>
#include <memory>

// Kinds returned by TxtScan::GetToken. 6 is never produced.
enum TxtTokenKind : int32_t {
    TxtError = 0,   // text holds the message
    TxtIdent = 1,   // identifier
    TxtDecimal = 2, // decimal integer without suffix
    TxtNumber = 3,  // integer with radix prefix or suffix, size suffix, or character constant
    TxtString = 4,  // string, escapes resolved
    TxtReal = 5,    // real number
    TxtChar = 7,    // any other single character
    TxtEnd = 8      // end of text
};

// Option bits of TxtScan::flags.
enum TxtScanFlags : uint32_t {
    TxtHexDefault = 1, // no identifiers; a token beginning with a hexadecimal letter is a number
    TxtRawStrings = 2, // a backslash in strings and character constants is an ordinary character
    TxtLongTokens = 4  // a token longer than the buffer grows it, where it would be refused
};

class TxtScan {
public:
    static constexpr int TextSize = 2048; // the token buffer, NUL included, unless TxtLongTokens grows it

    // The number of the last token: `number` for kinds 2 and 3, `real` for kind 5.
    union Value {
        int32_t number;
        double real;
    };

    // Everything that a caller may save and restore to come back to a scanner position. The token
    // buffer itself is not part of it: after a restore the next GetToken refills it.
    struct Position {
        Value value;
        uint64_t number64;
        bool tooLarge;
        int32_t kind;
        int32_t line;
        int32_t column;
        const char* pos;
        const char* tokenStart;
        int32_t prevLine;
        const char* end;
        uint32_t flags;
    };

    alignas(8) Value value{};
    // The whole value of the last integer token, of which `value.number` holds the low 32 bits, for
    // parsers whose numbers are wider.
    uint64_t number64 = 0;
    // The last integer token's value did not fit 64 bits: number64 holds its low bits only.
    bool tooLarge = false;
    char* text = nullptr; // token text, NUL-terminated, or the error message
    int32_t kind = TxtError;
    int32_t line = 1;
    int32_t column = 1; // just behind the token; at the start of an error or end token
    const char* pos = nullptr;
    const char* tokenStart = nullptr;
    int32_t prevLine = 0; // line of the previous token
    const char* end = nullptr;
    uint32_t flags = 0;

    // A null text leaves the scanner on the empty text with "Init not called" as its token text.
    explicit TxtScan(const char* source = nullptr, int32_t length = -1);
    TxtScan(const TxtScan&) = delete;
    TxtScan& operator=(const TxtScan&) = delete;
    virtual ~TxtScan();

    // Starts over on a new text; null is the empty text, a negative length runs to the terminating NUL.
    void Init(const char* source, int32_t length);
    virtual int32_t GetToken();

    // Inline: a parser that may have to step back saves the position before every token.
    Position save() const {
        return Position{value, number64, tooLarge, kind, line, column, pos, tokenStart, prevLine, end, flags};
    }
    void restore(const Position& saved) {
        value = saved.value;
        number64 = saved.number64;
        tooLarge = saved.tooLarge;
        kind = saved.kind;
        line = saved.line;
        column = saved.column;
        pos = saved.pos;
        tokenStart = saved.tokenStart;
        prevLine = saved.prevLine;
        end = saved.end;
        flags = saved.flags;
    }

private:
    std::unique_ptr<char[]> buffer;
    size_t capacity = TextSize;

    // Whether a token of the given length fits the buffer with its NUL, grown where TxtLongTokens allows.
    bool room(size_t length);
    int32_t fail(const char* message);
    int32_t finish(int32_t tokenKind, const char* after);
    int32_t scanNumber();
    int32_t scanHex(const char* digits, bool prefixed);
    int32_t scanBinary(const char* digits);
    int32_t scanDecimal();
    int32_t scanQuoted();
    const char* sizeSuffix(const char* p, uint64_t& number);
    void setNumber(uint64_t number);
};
