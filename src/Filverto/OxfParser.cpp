#include "Filverto/OxfParser.h"

#include "core/HexDigit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

const char* const Expected = "%s expected";
const char* const NumberExpected = "Number expected";
const char* const TableNameExpected = "Table name expected";

// The text of a quoted string token from its raw bytes. Names end up as texts with a terminator in the
// database and in listings: a raw control byte, which no writer puts into a string, is refused rather
// than stored, and so is an escaped zero byte. Every other byte can travel as \xNN, which the writer
// uses for the control bytes a compiler may put into a name or a path.
bool decodeString(const char* begin, const char* end, std::string& out) {
    if (end - begin < 2)
        return false;
    for (const char* p = begin + 1; p < end - 1; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
        if (c == '\\' && p + 1 < end - 1) {
            c = static_cast<unsigned char>(*++p);
            if (c == 'x' && p + 2 < end - 1 && hexDigit(p[1]) >= 0 && hexDigit(p[2]) >= 0) {
                c = static_cast<unsigned char>(hexDigit(p[1]) * 16 + hexDigit(p[2]));
                p += 2;
                if (c == 0)
                    return false;
            } else {
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Names of the format are a few letters long: a loop here costs less than a library call.
inline bool sameSpelling(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == '\0')
            return true;
    return false;
}

// How the tokenizer sees each byte, in ASCII whatever the locale: one lookup per byte of the text.
enum ByteClass : std::uint8_t {
    Blank = 1,   // space, tab, carriage return
    LineEnd = 2, // line feed
    Mark = 4,    // a character the tokenizer always returns alone, whatever follows it
    Digit = 8,
    NameStart = 16,  // letters and the underscore
    PlainString = 32 // a byte a string holds as itself and its text may keep: no quote, escape or control
};

constexpr struct ByteClasses {
    std::uint8_t of[256] = {};
    constexpr ByteClasses() {
        for (int c = 0x20; c < 256; ++c)
            of[c] = PlainString;
        of[0x7F] = of[static_cast<unsigned char>('"')] = of[static_cast<unsigned char>('\\')] = 0;
        of[static_cast<unsigned char>('\t')] = Blank | PlainString;
        of[static_cast<unsigned char>(' ')] |= Blank;
        of[static_cast<unsigned char>('\r')] = Blank;
        of[static_cast<unsigned char>('\n')] = LineEnd;
        for (const char c : {'=', ';', '{', '}', '.', '@', ':', '-'})
            of[static_cast<unsigned char>(c)] |= Mark;
        for (int c = '0'; c <= '9'; ++c)
            of[c] |= Digit;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] |= NameStart, of[c - 'a' + 'A'] |= NameStart;
        of[static_cast<unsigned char>('_')] |= NameStart;
    }
} byteClasses;

// Each byte's value as a hexadecimal digit, 0x10 and above for any other byte: two of them combined
// stay below 0x100 only where both are digits.
constexpr struct HexPairs {
    std::uint16_t of[256] = {};
    constexpr HexPairs() {
        for (int c = 0; c < 256; ++c)
            of[c] = 0x1000;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = std::uint16_t(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            of[c] = std::uint16_t(c - 'a' + 10), of[c - 'a' + 'A'] = std::uint16_t(c - 'a' + 10);
    }
} hexPairs;

inline bool is(char c, std::uint8_t classes) {
    return (byteClasses.of[static_cast<unsigned char>(c)] & classes) != 0;
}

// Past the blanks and line ends before a token, counting them as the tokenizer counts them.
inline const char* passBlanks(const char* p, const char* end, std::int32_t& line, std::int32_t& column) {
    for (; p < end && is(*p, Blank | LineEnd); ++p) {
        if (*p == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return p;
}

inline bool isMark(char c) {
    return is(c, Mark);
}

inline bool isDigit(char c) {
    return is(c, Digit);
}

// What may follow a number that the tokenizer reads as nothing but its digits.
inline bool endsNumber(char c) {
    return is(c, Mark | Blank | LineEnd) && c != '.';
}

// The end of the plain decimal or 0x number at p that the tokenizer would read as such (up to 16 digits,
// followed by a mark or a blank), or null.
// A number that does not fit 32 bits is left to the tokenizer too, whose reading refuses it.
inline const char* plainNumber(const char* p, const char* end, std::uint32_t& value) {
    const bool hex = p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const char* digits = hex ? p + 2 : p;
    const char* q = digits;
    std::uint64_t whole = 0;
    if (hex) {
        for (int digit; q < end && (digit = hexDigit(*q)) >= 0; ++q)
            whole = whole * 16 + std::uint64_t(digit);
    } else {
        for (; q < end && isDigit(*q); ++q)
            whole = whole * 10 + std::uint64_t(*q - '0');
    }
    if (q == digits || q - digits > 16 || q >= end || !endsNumber(*q) || whole > 0xFFFFFFFFu)
        return nullptr;
    value = std::uint32_t(whole);
    return q;
}

// The closing quote of the string at p (its opening quote) that the tokenizer would take as it stands,
// or null: one with an escape, two quotes in a row or a control byte, too long for the token, or not
// closed before the end of the text so far, where the tokenizer closes it, is left to the tokenizer.
inline const char* plainStringClose(const char* p, const char* end) {
    const char* const limit = std::min(end, p + TxtScan::TextSize);
    const char* q = p + 1;
    while (q < limit && is(*q, PlainString))
        ++q;
    if (q >= limit || *q != '"' || q + 1 >= end || q[1] == '"')
        return nullptr;
    return q;
}

// The end of the name at p, or null when none starts there.
const char* plainName(const char* p, const char* end) {
    if (p >= end || !is(*p, NameStart))
        return nullptr;
    while (++p < end && is(*p, NameStart | Digit)) {
    }
    return p;
}

} // namespace

OxfParser::OxfParser(const char* text, std::size_t length, OxfRecordSink* sink)
    : scan_(text ? text : "", 0), text_(text), length_(length), sink_(sink) {
    std::memset(nextField_, -1, sizeof nextField_);
    // The tokenizer reads up to its end pointer, however far that is: the text may be larger than the
    // length it is started with can say.
    scan_.end = scan_.pos + length;
    // The text is the converter's own, and a writer limits no name: a C++ program's names run to
    // thousands of characters, and each is read whole.
    scan_.flags |= TxtLongTokens;
}

void OxfParser::extend(std::size_t length) {
    length_ = length;
    scan_.end = text_ + (length > origin_ ? length - origin_ : 0);
}

void OxfParser::setLine(std::int64_t line) {
    lineBase_ = line - 1;
    scan_.line = 1;
    scan_.prevLine = 0;
}

void OxfParser::foldLines() {
    // The tokenizer counts lines in 32 bits; a text of billions of lines goes on counting here.
    constexpr std::int32_t Fold = std::int32_t(1) << 30;
    if (scan_.line < Fold)
        return;
    const std::int32_t folded = scan_.line - 1;
    lineBase_ += folded;
    scan_.line -= folded;
    scan_.prevLine = std::max(0, scan_.prevLine - folded);
}

const char* OxfParser::readInteger(std::uint32_t& value) {
    // A field holds 32 bits: a wider number would be stored as some other value.
    if (scan_.tooLarge || scan_.number64 > 0xFFFFFFFFu)
        return fail("Number %s is too large: a field holds 32 bits",
                    std::string(scan_.tokenStart, std::size_t(scan_.pos - scan_.tokenStart)));
    value = tokenValue();
    return nullptr;
}

void OxfParser::restart(const char* text, std::size_t origin) {
    text_ = text;
    origin_ = origin;
    scan_.pos = scan_.tokenStart = scan_.end = text;
    extend(length_);
}

void OxfParser::rebase(const char* text) {
    const auto moved = [&](const char* p) { return text + (p - text_); };
    scan_.pos = moved(scan_.pos);
    scan_.tokenStart = moved(scan_.tokenStart);
    scan_.end = moved(scan_.end);
    text_ = text;
}

bool OxfParser::awaitWholeText() {
    if (!wholeTextWait_)
        return false;
    std::function<void()> wait = std::move(wholeTextWait_);
    wholeTextWait_ = nullptr;
    wait();
    return true;
}

const char* OxfParser::fail(const char* message, const std::string& argument) {
    argument_ = argument;
    return message;
}

std::string OxfParser::formatMessage(const char* message) const {
    std::string text = message;
    std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument_);
    return text;
}

inline void OxfParser::setText(const char* from, std::size_t length) {
    // Names and strings are mostly a few letters long: a whole short block is copied at once where the
    // text goes on that far, which costs less than a copy of a length known only here.
    constexpr std::size_t Block = 32;
    if (length < Block && std::size_t(scan_.end - from) >= Block)
        std::memcpy(scan_.text, from, Block);
    else
        std::memcpy(scan_.text, from, length);
    scan_.text[length] = '\0';
}

inline void OxfParser::startToken(const char* p, std::int32_t line, std::int32_t column) {
    if (scan_.column != 1)
        scan_.prevLine = scan_.line;
    scan_.line = line;
    scan_.column = column;
    scan_.pos = p;
    scan_.tokenStart = p;
}

int OxfParser::token() {
    // Nearly every token of the text is a mark, a plain number or a name at the start of a line: taken
    // here as the tokenizer would take them, without the call. The blanks and line ends before a token
    // are passed over as the tokenizer passes them; anything else is left to it, from where it stood.
    const char* const end = scan_.end;
    const char* p = scan_.pos;
    std::int32_t line = scan_.line, column = scan_.column;
    p = passBlanks(p, end, line, column);
    // Comment lines (a scanner's warnings, a million and more in a large program) to their line ends; a
    // comment that a zero byte or the end of the text so far cuts short is left to the tokenizer.
    while (end - p >= 2 && p[0] == '/' && p[1] == '/') {
        const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lineEnd || std::memchr(p, '\0', std::size_t(lineEnd - p)))
            return slowToken();
        p = passBlanks(lineEnd, end, line, column);
    }
    if (p >= end)
        return slowToken();
    const char c = *p;
    if (isMark(c)) {
        startToken(p, line, column);
        scan_.text[0] = c;
        scan_.text[1] = '\0';
        scan_.pos = p + 1;
        ++scan_.column;
        scan_.kind = TxtChar;
        return TxtChar;
    }
    if (is(c, NameStart)) {
        // Names are a few letters long: found first, then copied in one piece. A name too long for the token
        // or running into the end of the text so far (it may go on in what is still to be written) is left to
        // the tokenizer.
        const char* const limit = std::min(end, p + (TxtScan::TextSize - 1));
        const char* q = p + 1;
        while (q < limit && is(*q, NameStart | Digit))
            ++q;
        if (q >= end || is(*q, NameStart | Digit))
            return slowToken();
        setText(p, std::size_t(q - p));
        startToken(p, line, column);
        scan_.column += std::int32_t(q - p);
        scan_.pos = q;
        scan_.kind = TxtIdent;
        return TxtIdent;
    }
    if (isDigit(c)) {
        std::uint32_t value = 0;
        if (const char* q = plainNumber(p, end, value)) {
            // Plain decimal and 0x numbers that a mark or a line end follows, as the tokenizer reads
            // them; any other shape (suffixes, reals, radix letters, a number at the end of the text)
            // is left to it.
            const bool hex = p[1] == 'x' || p[1] == 'X';
            const char* digits = hex ? p + 2 : p;
            startToken(p, line, column);
            setText(digits, std::size_t(q - digits));
            scan_.value.number = std::int32_t(value);
            scan_.column += std::int32_t(q - p);
            scan_.pos = q;
            scan_.kind = hex ? TxtNumber : TxtDecimal;
            return scan_.kind;
        }
    }
    return slowToken();
}

int OxfParser::slowToken() {
    int kind = 0;
    if (wholeTextWait_) {
        // The end of the text so far is no end while more is being written: the token is read again
        // from the same place once the whole text is there.
        const TxtScan::Position before = scan_.save();
        kind = scan_.GetToken();
        if (kind == TxtEnd && scan_.pos >= scan_.end) {
            scan_.restore(before);
            awaitWholeText();
            kind = scan_.GetToken();
        }
    } else {
        kind = scan_.GetToken();
    }
    if (kind == TxtEnd && scan_.pos < scan_.end)
        return TxtError; // a zero byte inside the text: reported by the callers below
    return kind;
}

const OxfTableDesc* OxfParser::findTable() {
    // An exact spelling is the same name in any case, and no two tables differ only in case.
    if (!lastTable_ || !sameSpelling(lastTable_->name, scan_.text))
        lastTable_ = oxfFindTable(scan_.text);
    lastField_ = -1;
    return lastTable_;
}

const char* OxfParser::spelledAt(const char* name, char after, const char* p) const {
    const char* const end = scan_.end;
    for (; *name != '\0' && p < end && *p == *name; ++p, ++name) {
    }
    return *name == '\0' && p < end && *p == after ? p : nullptr;
}

int OxfParser::findField(const OxfTableDesc& table) {
    const std::ptrdiff_t place = &table - oxfTables;
    if (place < 0 || place >= PredictedFields)
        return oxfFindField(table, scan_.text);
    signed char& next = nextField_[place][lastField_ + 1];
    if (next < 0 || !sameSpelling(table.fields[next].name, scan_.text)) {
        const int found = oxfFindField(table, scan_.text);
        if (found < 0 || found >= PredictedFields)
            return found;
        next = static_cast<signed char>(found);
    }
    lastField_ = next;
    return next;
}

#define OXF_TOKEN()                                                                                          \
    do {                                                                                                     \
        if (token() == TxtError)                                                                             \
            return scan_.kind == TxtEnd ? fail("Zero byte in text") : fail(scan_.text);                      \
    } while (0)

const char* OxfParser::quickName(const char* p, char after) {
    const char* const q = plainName(p, scan_.end);
    if (!q || q - p >= TxtScan::TextSize - 1 || q >= scan_.end || *q != after)
        return nullptr;
    setText(p, std::size_t(q - p));
    return q;
}

const OxfTableDesc* OxfParser::quickHeader(std::uint32_t& index) {
    const char* const end = scan_.end;
    std::int32_t line = scan_.line, column = scan_.column;
    const char* const start = passBlanks(scan_.pos, end, line, column);
    // The last record's table, spelled as the format spells it, is taken at once; any other is found as
    // findTable finds it.
    const char* p = lastTable_ ? spelledAt(lastTable_->name, '.', start) : nullptr;
    const OxfTableDesc* const table = p ? lastTable_ : (p = quickName(start, '.')) ? findTable() : nullptr;
    if (!table)
        return nullptr;
    lastField_ = -1;
    p = plainNumber(p + 1, end, index);
    if (!p || *p != '{' || index >= indexLimit())
        return nullptr;
    // On the "{", as the tokens leave the scanner: every token on the name's line.
    startToken(p, line, column + std::int32_t(p - start));
    scan_.prevLine = line;
    scan_.pos = p + 1;
    scan_.column += 1;
    scan_.kind = TxtChar;
    scan_.text[0] = '{';
    scan_.text[1] = '\0';
    scan_.value.number = std::int32_t(index);
    return table;
}

const char* OxfParser::parseRecord() {
    foldLines();
    // A record as writers write it is taken a line at a time, any other token by token.
    std::uint32_t index = 0;
    const OxfTableDesc* table = quickHeader(index);
    if (!table) {
        if (token() == TxtError)
            return scan_.kind == TxtEnd ? fail("Zero byte in text") : fail(scan_.text);
        if (scan_.kind == TxtEnd)
            return nullptr;
        if (scan_.kind != TxtIdent)
            return fail(TableNameExpected);
        table = findTable();
        if (!table)
            return fail("'%s' - unknown name of table", scan_.text);
        OXF_TOKEN();
        // Every writer writes the index; without one a record has no row to go to.
        if (!isChar('.'))
            return fail("Record index expected");
        OXF_TOKEN();
        if (!isInteger())
            return fail(NumberExpected);
        if (const char* message = readInteger(index))
            return message;
        if (index >= indexLimit() && !(awaitWholeText() && index < indexLimit()))
            return fail("Record index %s is too large", scan_.text);
        OXF_TOKEN();
        if (!isChar('{'))
            return fail(Expected, "{");
    }
    if (const QuickRecord quick = quickRecord(*table, std::int64_t(index)); quick.taken) {
        if (quick.message)
            return fail(quick.message);
    } else {
        OXF_TOKEN();
        if (sink_)
            if (const char* message = sink_->beginRecord(table->name, std::int64_t(index)))
                return fail(message);
        while (!isChar('}')) {
            if (scan_.kind != TxtIdent)
                return fail("Field name of end expected");
            if (const char* message = parseField(*table))
                return message;
        }
    }
    if (sink_)
        if (const char* message = sink_->endRecord())
            return fail(message);
    return "";
}

OxfParser::QuickRecord OxfParser::quickRecord(const OxfTableDesc& table, std::int64_t index) {
    const std::ptrdiff_t place = &table - oxfTables;
    const signed char* const next = place >= 0 && place < PredictedFields ? nextField_[place] : nullptr;
    const char* const end = scan_.end;
    const char* p = scan_.pos;
    // The fields are found as token by token, from the record's first on; where the record is left to
    // the tokens, they find them again from there.
    const auto notTaken = [this] {
        lastField_ = -1;
        return QuickRecord{};
    };
    int count = 0;
    for (;;) {
        // Each line ends in a line feed, or in a carriage return and a line feed as writers end them.
        if (p < end && *p == '\r')
            ++p;
        if (p >= end || *p != '\n' || ++p >= end)
            return notTaken();
        if (*p == '}')
            break;
        if (count == MostQuickFields)
            return notTaken();
        // The field that followed the last one the last time, spelled as the format spells it, is taken
        // at once; any other is found as findField finds it. "=" ends a name for the tokenizer as well.
        const int predicted = next ? next[lastField_ + 1] : -1;
        const char* const named = predicted >= 0 ? spelledAt(table.fields[predicted].name, '=', p) : nullptr;
        const int field = named ? predicted : (p = quickName(p, '=')) ? findField(table) : -1;
        if (field < 0)
            return notTaken();
        if (named) {
            lastField_ = predicted;
            p = named;
        }
        const OxfFieldDesc& desc = table.fields[field];
        QuickValue& taken = quickValues_[count];
        taken = QuickValue{};
        const char* const semicolon = quickValue(desc, p + 1, taken);
        if (!semicolon)
            return notTaken();
        quickFields_[count++] = &desc;
        p = semicolon + 1;
    }
    QuickRecord quick{true, nullptr};
    if (sink_) {
        if ((quick.message = sink_->beginRecord(table.name, index))) {
            standAtRefusal(table, -1);
            return quick;
        }
        for (int k = 0; k < count; ++k)
            if ((quick.message = handOn(*quickFields_[k], quickValues_[k]))) {
                standAtRefusal(table, k);
                return quick;
            }
    }
    // Where the tokens leave the scanner: on the "}", a line further for each field and the "}".
    for (int k = count; k-- > 0;)
        if (quickValues_[k].numbered) {
            scan_.value.number = std::int32_t(quickValues_[k].number);
            break;
        }
    scan_.line += count + 1;
    scan_.prevLine = scan_.line - 1;
    scan_.column = 2;
    scan_.tokenStart = p;
    scan_.pos = p + 1;
    scan_.kind = TxtChar;
    scan_.text[0] = '}';
    scan_.text[1] = '\0';
    return quick;
}

void OxfParser::standAtRefusal(const OxfTableDesc& table, int refused) {
    // Every field up to the refused one has a shape quickField takes, as quickRecord took it.
    OxfRecordSink* const sink = sink_;
    sink_ = nullptr;
    lastField_ = -1;
    token();
    for (int k = 0; k <= refused; ++k) {
        if (k > 0)
            token();
        quickField(table.fields[findField(table)]);
    }
    sink_ = sink;
}

const char* OxfParser::parseReference(const OxfFieldDesc& field, const char* table, std::uint32_t& value) {
    if (isChar('@')) {
        OXF_TOKEN();
        if (scan_.kind != TxtIdent)
            return fail(TableNameExpected);
        if (!oxfSameName(scan_.text, table))
            return fail("Field should reference to %s table", table);
        OXF_TOKEN();
        if (!isChar('.'))
            return fail(Expected, ".");
        OXF_TOKEN();
        if (!isInteger())
            return fail(NumberExpected);
        return readInteger(value);
    }
    if (isInteger())
        return readInteger(value);
    return fail("Reference or number expected for field '%s'", field.name);
}

const char* OxfParser::parseField(const OxfTableDesc& table) {
    const int found = findField(table);
    if (found < 0)
        return fail("'%s' - unknown name of field", scan_.text);
    const OxfFieldDesc& field = table.fields[found];
    if (const QuickField quick = quickField(field); quick.taken) {
        if (quick.message)
            return fail(quick.message);
        OXF_TOKEN();
        return nullptr;
    }
    OXF_TOKEN();
    if (!isChar('='))
        return fail(Expected, "=");
    OXF_TOKEN();
    return parseValue(field);
}

const char* OxfParser::parseValue(const OxfFieldDesc& field) {
    // By field kind, in the order of their numbers; binary and address values read the token after
    // them themselves.
    static constexpr ValueReader kReaders[] = {
        {&OxfParser::referenceValue, true},   // OxfReference
        {&OxfParser::enumerationValue, true}, // OxfEnumeration
        {&OxfParser::typeValue, true},        // OxfTypeValue
        {&OxfParser::numberValue, true},      // OxfNumber
        {&OxfParser::numberValue, true},      // OxfLineNumber
        {&OxfParser::referenceValue, true},   // OxfReferenceList
        {&OxfParser::stringValue, true},      // OxfString
        {&OxfParser::binaryValue, false},     // OxfBinary
        {&OxfParser::addressValue, false},    // OxfAddress
        {&OxfParser::addressValue, false},    // OxfSymbolAddress
        {&OxfParser::cpuAddressValue, false}, // OxfSymbolCpuAddress
        {&OxfParser::addressValue, false},    // OxfLineAddress
        {&OxfParser::cpuAddressValue, false}, // OxfLineCpuAddress
    };
    static_assert(std::size(kReaders) == OxfLineCpuAddress + 1);
    if (field.kind < 0 || std::size_t(field.kind) >= std::size(kReaders))
        return fail("Internal error - wrong field type");
    const ValueReader& reader = kReaders[field.kind];
    const char* message = nullptr;
    if (const char* ended = (this->*reader.read)(field, message))
        return ended;
    if (message)
        return fail(message);
    if (reader.readsNext)
        OXF_TOKEN();
    if (!isChar(';'))
        return fail(Expected, ";");
    OXF_TOKEN();
    return nullptr;
}

const char* OxfParser::referenceValue(const OxfFieldDesc& field, const char*& message) {
    std::uint32_t value = 0;
    if ((message = parseReference(field, field.table, value)))
        return message;
    if (sink_)
        message = sink_->setValue(field.name, field.offset, value);
    return nullptr;
}

const char* OxfParser::typeValue(const OxfFieldDesc& field, const char*& message) {
    std::uint32_t value = 0;
    if (isChar('@')) {
        if ((message = parseReference(field, "Type", value)))
            return message;
        value += 100;
    } else if (isInteger()) {
        if ((message = readInteger(value)))
            return message;
    } else if (scan_.kind == TxtIdent) {
        if (!oxfFindEnum(oxfTypeKinds, scan_.text, value))
            return fail("Incorrect value of field '%s'", scan_.text);
    } else {
        return fail("Type name or reference to Type expected");
    }
    if (sink_)
        message = sink_->setValue(field.name, field.offset, value);
    return nullptr;
}

const char* OxfParser::enumerationValue(const OxfFieldDesc& field, const char*& message) {
    std::uint32_t value = 0;
    bool minus = false;
    if (isChar('-')) {
        minus = true;
        OXF_TOKEN();
    }
    if (isInteger()) {
        if ((message = readInteger(value)))
            return message;
        if (minus && scan_.kind == TxtDecimal)
            value = 0u - value;
    } else if (scan_.kind == TxtIdent) {
        if (!oxfFindEnum(field.enumeration, scan_.text, value))
            return fail("Incorrect value of field '%s'", scan_.text);
    } else {
        return fail("Name or number expected for field '%s'", field.name);
    }
    if (sink_)
        message = sink_->setValue(field.name, field.offset, value);
    return nullptr;
}

const char* OxfParser::numberValue(const OxfFieldDesc& field, const char*& message) {
    std::uint32_t value = 0;
    bool minus = false;
    if (isChar('-')) {
        minus = true;
        OXF_TOKEN();
    }
    if (!isInteger())
        return fail("Number should be specified for field '%s'", field.name);
    if ((message = readInteger(value)))
        return message;
    if (minus && scan_.kind == TxtDecimal)
        value = 0u - value;
    if (sink_)
        message = sink_->setValue(field.name, field.offset, value);
    return nullptr;
}

const char* OxfParser::stringValue(const OxfFieldDesc& field, const char*& message) {
    if (scan_.kind != TxtString)
        return fail("String should be specified for field '%s'", field.name);
    // One buffer for every string of the text, so that a field allocates nothing.
    std::string& decoded = decoded_;
    decoded.clear();
    if (!decodeString(scan_.tokenStart, scan_.pos, decoded))
        return fail("Control character in string for field '%s'", field.name);
    if (sink_)
        message = sink_->setString(field.name, field.offset, decoded.c_str());
    return nullptr;
}

const char* OxfParser::binaryValue(const OxfFieldDesc& field, const char*&) {
    return parseBinary(field);
}

const char* OxfParser::addressValue(const OxfFieldDesc& field, const char*&) {
    return parseAddress(field);
}

const char* OxfParser::cpuAddressValue(const OxfFieldDesc&, const char*&) {
    return fail("Cannot set this field directly");
}

bool OxfParser::findEnum(const OxfEnumItem* list, const char* name, std::uint32_t& value) {
    LastEnum& last = lastEnums_[(reinterpret_cast<std::uintptr_t>(list) >> 4) % std::size(lastEnums_)];
    if (last.list != list || !sameSpelling(last.item->name, name)) {
        const OxfEnumItem* item = oxfFindEnumItem(list, name);
        if (!item)
            return false;
        last = {list, item};
    }
    value = last.item->value;
    return true;
}

const char* OxfParser::quickValue(const OxfFieldDesc& field, const char* p, QuickValue& taken) {
    // Writers put a field on a line of its own in one of a few shapes: a plain number, a reference, a
    // name, a plain string or an address with or without its space, then ";". Anything else (blanks,
    // signs, escapes, segments, banks, the end of the text so far) is left to the tokens.
    const char* const end = scan_.end;
    std::uint32_t& value = taken.value;
    // A name of the value, kept with its terminator where the lookups expect it.
    const auto takeName = [&](const char* from) -> const char* {
        const char* to = plainName(from, end);
        if (!to || to - from >= TxtScan::TextSize)
            return nullptr;
        setText(from, std::size_t(to - from));
        return to;
    };
    // "@Table.N" naming the table the field points into.
    const auto takeReference = [&](const char* table) -> bool {
        if (p >= end || *p != '@' || !(p = takeName(p + 1)))
            return false;
        if (!sameSpelling(table, scan_.text) && !oxfSameName(scan_.text, table))
            return false;
        if (p >= end || *p != '.' || !(p = plainNumber(p + 1, end, value)))
            return false;
        taken.numbered = true;
        return true;
    };
    const auto takeNumber = [&]() -> bool {
        if (!(p = plainNumber(p, end, value)))
            return false;
        taken.numbered = true;
        return true;
    };
    switch (field.kind) {
    case OxfReference:
    case OxfReferenceList:
        if (!(p < end && *p == '@' ? takeReference(field.table) : takeNumber()))
            return nullptr;
        break;
    case OxfTypeValue:
        if (p < end && *p == '@') {
            if (!takeReference("Type"))
                return nullptr;
            taken.number = value;
            value += 100;
            return p < end && *p == ';' ? p : nullptr;
        }
        if (p < end && isDigit(*p)) {
            if (!takeNumber())
                return nullptr;
        } else if (!(p = takeName(p)) || !findEnum(oxfTypeKinds, scan_.text, value)) {
            return nullptr;
        }
        break;
    case OxfEnumeration:
        if (p < end && isDigit(*p)) {
            if (!takeNumber())
                return nullptr;
        } else if (!(p = takeName(p)) || !findEnum(field.enumeration, scan_.text, value)) {
            return nullptr;
        }
        break;
    case OxfNumber:
    case OxfLineNumber:
    case OxfAddress:
        if (!takeNumber())
            return nullptr;
        break;
    case OxfSymbolAddress:
    case OxfLineAddress:
        if (p < end && is(*p, NameStart)) {
            if (!(p = takeName(p)) || (taken.space = oxfFindSpace(scan_.text)) < 0 || p >= end || *p != ' ')
                return nullptr;
            while (p < end && *p == ' ')
                ++p;
        }
        if (!takeNumber())
            return nullptr;
        break;
    case OxfString: {
        const char* q = p < end && *p == '"' ? plainStringClose(p, end) : nullptr;
        if (!q)
            return nullptr;
        taken.text = p + 1;
        taken.length = std::size_t(q - p - 1);
        p = q + 1;
        break;
    }
    default:
        return nullptr;
    }
    taken.number = value;
    return p < end && *p == ';' ? p : nullptr;
}

const char* OxfParser::handOn(const OxfFieldDesc& field, const QuickValue& taken) {
    switch (field.kind) {
    case OxfString:
        // Kept with its terminator where the sink expects it.
        setText(taken.text, taken.length);
        return sink_->setString(field.name, field.offset, scan_.text);
    case OxfSymbolAddress:
    case OxfLineAddress:
        return sink_->setAddress(field.name, field.offset, taken.space, -1, taken.value);
    default:
        return sink_->setValue(field.name, field.offset, taken.value);
    }
}

OxfParser::QuickField OxfParser::quickField(const OxfFieldDesc& field) {
    // A field in one of the shapes quickValue takes is taken here in one pass and the scanner left as
    // reading it token by token would leave it; anything else is left to the tokens, which then read it
    // from the same place and give the same messages.
    const char* const p = scan_.pos;
    if (p >= scan_.end || *p != '=')
        return {};
    QuickValue taken;
    const char* const semicolon = quickValue(field, p + 1, taken);
    if (!semicolon)
        return {};
    QuickField quick{true, nullptr};
    if (sink_)
        quick.message = handOn(field, taken);
    // The ";" read last, on the line of the field's name.
    scan_.prevLine = scan_.line;
    scan_.column += std::int32_t(semicolon + 1 - scan_.pos);
    scan_.tokenStart = semicolon;
    scan_.pos = semicolon + 1;
    scan_.kind = TxtChar;
    scan_.text[0] = ';';
    scan_.text[1] = '\0';
    if (taken.numbered)
        scan_.value.number = std::int32_t(taken.number);
    return quick;
}

const char* OxfParser::parseBinary(const OxfFieldDesc& field) {
    if (!isInteger())
        return fail("Length expected");
    std::uint32_t length = 0;
    if (const char* message = readInteger(length))
        return message;
    // Each byte takes two digits of the text that follows: a length the rest of the text cannot hold
    // is refused before any buffer is sized for it.
    const auto rest = [this] { return std::size_t(scan_.end - scan_.pos); };
    if (length > rest() / 2 && !(awaitWholeText() && length <= rest() / 2))
        return fail("Binary block is too short or length is too big");
    OXF_TOKEN();
    if (length > binary_.size()) {
        const std::size_t capacity = length < 1024 ? 1024 : (std::size_t(length) + 1024) / 1024 * 1024;
        try {
            binary_.resize(capacity);
        } catch (const std::bad_alloc&) {
            return fail("No memory for block to read");
        }
    }
    std::uint32_t count = 0;
    // The digits of one string up to `stop`, where a NUL or a quote ends them: neither is a digit.
    const auto decode = [&](const char* p, const char* stop) -> const char* {
        while (p < stop) {
            // Two digits in a row, and room for their byte: the common case, in one test.
            const int pair = hexPairs.of[static_cast<unsigned char>(p[0])] << 4 |
                             hexPairs.of[static_cast<unsigned char>(p[1])];
            if (pair < 0x100 && count < length) {
                binary_[count++] = std::uint8_t(pair);
                p += 2;
                continue;
            }
            if (*p == ' ' || *p == '\t') {
                ++p;
                continue;
            }
            const int high = hexDigit(p[0]);
            const int low = high < 0 ? -1 : hexDigit(p[1]);
            if (high < 0 || low < 0)
                return "Wrong format of binary block";
            if (count >= length)
                return "Binary block is too long (or length is too small)";
            binary_[count++] = std::uint8_t(high * 16 + low);
            p += 2;
        }
        return nullptr;
    };
    while (scan_.kind == TxtString) {
        if (const char* message = decode(scan_.text, scan_.text + std::strlen(scan_.text)))
            return fail(message);
        // A block is written as lines of digits, each a plain string: read from the text where they
        // stand, without a copy into the token.
        const char* close = nullptr;
        while (const char* digits = plainStringAhead(close))
            if (const char* message = decode(digits, close))
                return fail(message);
        OXF_TOKEN();
    }
    if (count != length)
        return fail("Binary block is too short or length is too big");
    if (sink_)
        if (const char* message =
                sink_->setBinary(field.name, field.offset, field.extraOffset, binary_.data(), length))
            return fail(message);
    return nullptr;
}

const char* OxfParser::plainStringAhead(const char*& close) {
    const char* const end = scan_.end;
    const char* p = scan_.pos;
    std::int32_t line = scan_.line, column = scan_.column;
    p = passBlanks(p, end, line, column);
    const char* const q = p < end && *p == '"' ? plainStringClose(p, end) : nullptr;
    if (!q)
        return nullptr;
    startToken(p, line, column);
    scan_.column += std::int32_t(q + 1 - p);
    scan_.pos = q + 1;
    scan_.kind = TxtString;
    scan_.text[0] = '\0';
    close = q;
    return p + 1;
}

const char* OxfParser::parseAddress(const OxfFieldDesc& field) {
    int space = -1;
    int form = -1;
    const bool withSpace = field.kind != OxfAddress;
    if (withSpace && scan_.kind == TxtIdent) {
        space = oxfFindSpace(scan_.text);
        if (space < 0)
            return fail("Incorrect address space '%s'", scan_.text);
        OXF_TOKEN();
    }
    std::uint32_t bank = 0;
    bool banked = false;
    if (scan_.kind == TxtIdent) {
        if (!oxfSameName(scan_.text, "bank"))
            return fail("Address value of 'bank' expected");
        OXF_TOKEN();
        if (!isInteger())
            return fail("Bank index expected");
        if (const char* message = readInteger(bank))
            return message;
        banked = true;
        OXF_TOKEN();
    }
    bool minus = false;
    if (isChar('-')) {
        minus = true;
        OXF_TOKEN();
    }
    if (!isInteger())
        return fail("Address value is expected");
    std::uint32_t value = 0;
    if (const char* message = readInteger(value))
        return message;
    if (minus && scan_.kind == TxtDecimal)
        value = 0u - value;
    OXF_TOKEN();
    if (isChar(':')) {
        if (value > 0xFFFF)
            return fail("Segment value is too large");
        OXF_TOKEN();
        if (!isInteger())
            return fail("Number expected after : in address");
        std::uint32_t offset = 0;
        if (const char* message = readInteger(offset))
            return message;
        if (offset > 0xFFFF)
            return fail("Offset value is too large");
        value = value * 0x10000 + offset;
        form = 1;
        OXF_TOKEN();
    }
    if (banked) {
        value += bank * 0x100000;
        form = 2;
    }
    if (!sink_)
        return nullptr;
    const char* message;
    if (!withSpace) {
        if (form == 1)
            value = (value >> 16) * 16 + (value & 0xFFFF);
        message = sink_->setValue(field.name, field.offset, value);
    } else {
        message = sink_->setAddress(field.name, field.offset, space, form, value);
    }
    return message ? fail(message) : nullptr;
}
