#include "Filverto/Unmangle.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t DecodedLength = 62;     // characters of a mangled name that are decoded
constexpr std::size_t OverflowReserve = 5;    // kept in the main output for the overflow mark
constexpr std::size_t ArgumentPool = 128;     // bytes of argument texts a back-reference can repeat
constexpr std::size_t MaxBackReferences = 35; // arguments of one list a back-reference can name
constexpr std::size_t MaxReturnMoved = 64;    // longest return type moved in front of a function type
constexpr std::size_t MaxDimension = 100;     // longest array dimension text
// Types and template arguments nested deeper than this, counted across the inner decoders, are cut as a
// name that does not fit: each level is a frame of the decoder's own stack, and a crafted name of a few
// kilobytes would otherwise exhaust it.
constexpr int MaxNesting = 64;

struct OperatorCode {
    const char* code;
    const char* text;
};

constexpr OperatorCode Operators[] = {
    {"add", "+"},        {"adr", "&"},   {"and", "&"},   {"asg", "="},   {"land", "&&"},     {"lor", "||"},
    {"call", "()"},      {"cmp", "~"},   {"fnc", "()"},  {"dec", "--"},  {"dele", "delete"}, {"div", "/"},
    {"eql", "=="},       {"geq", ">="},  {"gtr", ">"},   {"inc", "++"},  {"ind", "*"},       {"leq", "<="},
    {"lsh", "<<"},       {"lss", "<"},   {"mod", "%"},   {"mul", "*"},   {"neq", "!="},      {"new", "new"},
    {"not", "!"},        {"or", "|"},    {"rand", "&="}, {"rdiv", "/="}, {"rlsh", "<<="},    {"rmin", "-="},
    {"rmod", "%="},      {"rmul", "*="}, {"ror", "|="},  {"rplu", "+="}, {"rrsh", ">>="},    {"rsh", ">>"},
    {"rxor", "^="},      {"sub", "-"},   {"subs", "[]"}, {"xor", "^"},   {"arow", "->"},     {"nwa", "new[]"},
    {"dla", "delete[]"},
};

bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// One decoding pass over a mangled text; any fault sets failed and the caller marks the output.
class Decoder {
public:
    // The text must outlive the decoder; an inner decoder starts at the nesting depth of its maker.
    explicit Decoder(std::string_view text, int depth = 0) : s_(text), depth_(depth) {}

    bool failed = false;

    std::size_t position() const { return p_; }
    void seek(std::size_t p) { p_ = p; }
    bool atEnd() const { return p_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }

    std::string qualifiedName(std::string_view text, bool* templateStarted = nullptr);
    std::string type();
    std::string arguments();

private:
    // One level of nesting for as long as it lives; entered() is false beyond the limit, which fails
    // the decoding.
    class Level {
    public:
        explicit Level(Decoder& d) : d_(d) { ++d_.depth_; }
        ~Level() { --d_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool entered() const {
            if (d_.depth_ <= MaxNesting)
                return true;
            d_.failed = true;
            return false;
        }

    private:
        Decoder& d_;
    };

    bool fail() {
        failed = true;
        return false;
    }
    std::size_t number();
    bool templateArguments(std::string_view text, std::size_t& i, std::string& out);
    bool templateArgument(std::string_view text, std::size_t& i, char kind, const std::string& typeText,
                          std::string& out);
    std::string className();
    std::string pointer(char letter, bool huge, bool seg);
    std::string functionType(const std::string& pointerText);
    std::string array();
    std::string memberPointer();

    std::string_view s_;
    std::size_t p_ = 0;
    int depth_;
};

std::size_t Decoder::number() {
    std::size_t n = 0;
    while (isDecimalDigit(peek())) {
        n = std::min<std::size_t>(n * 10 + std::size_t(peek() - '0'), 1u << 20);
        ++p_;
    }
    return n;
}

// The text from i up to the next '$' or '%', which end a template's name and its values.
std::string templatePart(std::string_view text, std::size_t& i) {
    const std::size_t from = i;
    while (i < text.size() && !(text[i] == '$' || text[i] == '%'))
        ++i;
    return std::string(text.substr(from, i - from));
}

std::string Decoder::qualifiedName(std::string_view text, bool* templateStarted) {
    std::string out;
    const Level level(*this);
    if (!level.entered())
        return out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '@') {
            out += "::";
            ++i;
            continue;
        }
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // A template: name$arguments%.
        ++i;
        out += templatePart(text, i);
        out += '<';
        if (templateStarted)
            *templateStarted = true;
        if (!templateArguments(text, i, out))
            return out;
        if (i >= text.size() || text[i] != '%') {
            failed = true;
            return out;
        }
        ++i;
        out += '>';
        if (i < text.size() && text[i] != '@')
            break; // only '@' continues the name after a template
    }
    return out;
}

// Each argument is '$', its kind and its type, then a value where the kind has one.
bool Decoder::templateArguments(std::string_view text, std::size_t& i, std::string& out) {
    bool first = true;
    while (i < text.size() && text[i] == '$') {
        if (i + 1 >= text.size()) {
            failed = true;
            return false;
        }
        const char kind = text[i + 1];
        i += 2;
        if (!first)
            out += ',';
        first = false;
        Decoder inner(text.substr(i), depth_);
        const std::string typeText = inner.type();
        if (inner.failed) {
            failed = true;
            return false;
        }
        i += inner.position();
        if (!templateArgument(text, i, kind, typeText, out))
            return false;
    }
    return true;
}

bool Decoder::templateArgument(std::string_view text, std::size_t& i, char kind, const std::string& typeText,
                               std::string& out) {
    auto value = [&] {
        if (i < text.size() && text[i] == '$')
            ++i;
        return templatePart(text, i);
    };
    switch (kind) {
    case 't':
        out += typeText;
        break;
    case 'i':
        out += value();
        break;
    case 'g':
        out += "&" + value();
        break;
    case 'm': {
        const std::string cls = value();
        const std::string member = value();
        out += "&" + qualifiedName(cls) + "::" + member;
        break;
    }
    default:
        failed = true;
        return false;
    }
    return true;
}

std::string Decoder::className() {
    const std::size_t n = number();
    if (n > s_.size() - p_) {
        fail();
        return "";
    }
    const std::string name = qualifiedName(s_.substr(p_, n));
    p_ += n;
    return name;
}

std::string Decoder::functionType(const std::string& pointerText) {
    // At 'q': the arguments, then a return type after '$'.
    ++p_;
    const std::string args = arguments();
    const std::string inner = "(" + pointerText + "*)";
    if (peek() == '$') {
        ++p_;
        const std::string result = type();
        if (result.size() < MaxReturnMoved)
            return result + inner + args;
    }
    return inner + args;
}

std::string Decoder::pointer(char letter, bool huge, bool seg) {
    const bool reference = letter == 'r' || letter == 'm';
    std::string text = huge ? " huge " : seg ? " _seg " : (letter == 'p' || letter == 'r') ? " near" : " far";
    bool isConst = false, isVolatile = false;
    while (peek() == 'x' || peek() == 'w') {
        (peek() == 'x' ? isConst : isVolatile) = true;
        ++p_;
    }
    if (peek() == 'q') {
        std::string result = functionType(text.substr(1));
        if (isConst)
            result += " const";
        if (isVolatile)
            result += " volatile";
        return result;
    }
    std::string pointed = type();
    if (!pointed.empty() && !isAlnum(pointed.back()))
        text.erase(0, 1);
    return pointed + text + (reference ? '&' : '*');
}

std::string Decoder::array() {
    std::string dimensions;
    while (peek() == 'a') {
        ++p_;
        if (peek() == '0')
            ++p_;
        const std::size_t from = p_;
        while (!atEnd() && peek() != '$')
            ++p_;
        if (atEnd() || p_ - from > MaxDimension) {
            fail();
            return "";
        }
        dimensions += "[" + std::string(s_.substr(from, p_ - from)) + "]";
        ++p_;
    }
    return type() + dimensions;
}

std::string Decoder::memberPointer() {
    ++p_;
    const std::string cls = className();
    if (failed)
        return "";
    if (peek() == 'q')
        return functionType(cls + "::");
    return type() + " " + cls + "::*";
}

std::string Decoder::type() {
    std::string prefix;
    const Level level(*this);
    if (!level.entered())
        return prefix;
    for (;;) {
        const char c = peek();
        if (c == 'u' && (peek(1) == 'p' || peek(1) == 'r')) {
            const bool huge = peek(1) == 'p';
            p_ += 2;
            return prefix + pointer('p', huge, !huge);
        }
        if (c == 'u')
            prefix += "unsigned ";
        else if (c == 'w')
            prefix += "volatile ";
        else if (c == 'x')
            prefix += "const ";
        else if (c != 'z')
            break;
        ++p_;
    }
    if (atEnd())
        return prefix;
    const char c = peek();
    static const char* const Basic[][2] = {
        {"b", "wchar_t"},     {"c", "char"}, {"d", "double"}, {"e", "..."},   {"f", "float"},
        {"g", "long double"}, {"i", "int"},  {"l", "long"},   {"s", "short"}, {"v", "void"}};
    for (const auto& basic : Basic)
        if (c == basic[0][0]) {
            ++p_;
            return prefix + basic[1];
        }
    if (isDecimalDigit(c))
        return prefix + className();
    switch (c) {
    case 'p':
    case 'r':
    case 'n':
    case 'm':
        ++p_;
        return prefix + pointer(c, false, false);
    case 'a':
        return prefix + array();
    case 'q':
        return prefix + functionType("");
    case 'M':
        return prefix + memberPointer();
    default:
        fail();
        return prefix;
    }
}

std::string Decoder::arguments() {
    if (peek() == 'v' && !isAlnum(peek(1))) {
        ++p_;
        return "()";
    }
    std::string out = "(";
    std::vector<std::string> kept;
    std::size_t pool = 0;
    std::size_t count = 0;
    while (!atEnd() && isAlnum(peek())) {
        std::string argument;
        if (peek() == 't') {
            ++p_;
            const char ref = peek();
            std::size_t n = isDecimalDigit(ref)        ? std::size_t(ref - '0')
                            : ref >= 'a' && ref <= 'z' ? std::size_t(ref - 'a' + 10)
                                                       : 0;
            ++p_;
            // Only an argument read before and kept in the pool can be repeated.
            if (n == 0 || n > kept.size() || kept[n - 1].empty()) {
                fail();
                return out;
            }
            argument = kept[n - 1];
        } else {
            argument = type();
            if (failed)
                return out;
        }
        ++count;
        // Only arguments whose text fits the pool can be repeated.
        if (kept.size() < MaxBackReferences) {
            if (pool + argument.size() + 1 <= ArgumentPool) {
                pool += argument.size() + 1;
                kept.push_back(argument);
            } else {
                kept.emplace_back();
            }
        }
        if (count > 1)
            out += ',';
        out += argument;
    }
    return out + ")";
}

// Writes text into an output of the given size, always terminated.
void put(char* out, std::size_t size, std::string_view text) {
    if (!out || size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The text produced, cut to the room, and "..." behind it when the decoding failed or overflowed.
void putMarked(char* out, std::size_t size, const std::string& text, bool failed) {
    if (!out || size == 0)
        return;
    const std::size_t room = size > OverflowReserve ? size - OverflowReserve : 0;
    if (!failed && text.size() < size) {
        put(out, size, text);
        return;
    }
    std::string cut = text.substr(0, std::min(text.size(), room)) + "...";
    put(out, size, cut);
}

// The end of the first qualifier component: the first '@' or '$' outside template sections.
std::size_t firstComponentEnd(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && s[i] != '@' && s[i] != '$') {
        if (s[i] != '%') {
            ++i;
            continue;
        }
        for (++i; i < s.size() && s[i] != '%';) {
            if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == 't' && i + 2 < s.size() &&
                isDecimalDigit(s[i + 2])) {
                i += 2;
                std::size_t n = 0;
                while (i < s.size() && isDecimalDigit(s[i]))
                    n = std::min<std::size_t>(n * 10 + std::size_t(s[i++] - '0'), s.size());
                i += n;
            } else {
                ++i;
            }
        }
        if (i < s.size())
            ++i;
    }
    return std::min(i, s.size());
}

// One name decoded into the caller's outputs: the mangled text split into its qualifier and its base
// name, and the base told apart (function, constructor, operator, data …).
struct Unmangling {
    const char* name;
    char* output;
    std::size_t outputSize;
    char* qualifier;
    std::size_t qualifierSize;
    char* baseName;
    std::size_t baseNameSize;

    std::string s{}; // the mangled text behind the '@'
    std::string qualifierText{}, base{};
    int kind = UnmangleNotMangled;
    bool baseSpecial = false;
    std::size_t dollar = std::string::npos;
    std::string plainBase{};
    std::string qualifierDecoded{};
    bool failed = false;

    int unmangle(bool withArguments);

private:
    void readMangledText();
    int unmangleWholeName();
    bool splitName(std::size_t end);
    bool classifyBase();
    void decodeQualifier();
    std::string decodeBase(bool arguments, bool& error) const;
    std::string operatorText(bool& error) const;
    std::string conversionText(bool& error) const;
    void appendArguments(std::string& text, bool& error) const;
    void writeOutputs(bool withArguments) const;
};

int Unmangling::unmangle(bool withArguments) {
    put(output, outputSize, "");
    put(qualifier, qualifierSize, "");
    put(baseName, baseNameSize, "");
    if (!name)
        return UnmangleNotMangled;
    if (name[0] != '@') {
        put(output, outputSize, name);
        return UnmangleNotMangled;
    }
    readMangledText();
    const bool special = s.compare(0, 2, "$b") == 0 || s.compare(0, 2, "$o") == 0;
    const std::size_t end = firstComponentEnd(s, special ? 2 : 0);
    if (end >= s.size())
        return unmangleWholeName();
    if (!splitName(end) || !classifyBase())
        return UnmangleNotMangled;
    decodeQualifier();
    writeOutputs(withArguments);
    return kind;
}

// The decoded part of the name; a name in capitals only is read in small letters.
void Unmangling::readMangledText() {
    s.assign(name + 1, strnlen(name + 1, DecodedLength - 1));
    if (std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
}

// A name of one component: only a template name as a whole is decoded, in full.
int Unmangling::unmangleWholeName() {
    if (s.empty() || s[0] != '%') {
        put(output, outputSize, name);
        put(baseName, baseNameSize, name);
        return UnmangleNotMangled;
    }
    Decoder decoder(name + 1);
    bool templateStarted = false;
    const std::string text = decoder.qualifiedName(name + 1, &templateStarted);
    if (!decoder.failed && text.size() < outputSize) {
        put(output, outputSize, text);
        put(baseName, baseNameSize, text);
    } else if (templateStarted) {
        auto marked = [&](std::size_t size) {
            return text.substr(0, size > OverflowReserve ? size - OverflowReserve : 0) + "...>";
        };
        put(output, outputSize, marked(outputSize));
        put(baseName, baseNameSize, marked(baseNameSize));
    } else {
        put(output, outputSize, name);
        put(baseName, baseNameSize, name);
    }
    return UnmangleNotMangled;
}

// The qualifier and the base name; false (the name given back as it is) for a '$' name that is no thunk.
bool Unmangling::splitName(std::size_t end) {
    if (s[end] == '$' && end == 0) {
        if (s.compare(0, 5, "$vc1$") != 0) {
            put(output, outputSize, name);
            return false;
        }
        kind = UnmangleThunk;
        base = s;
    } else if (s[end] == '$') {
        base = s;
    } else {
        // The qualifier runs to the last '@' before the first '$' outside template sections.
        std::size_t lastAt = end, i = end;
        while (i < s.size() && s[i] != '$') {
            if (s[i] == '@')
                lastAt = i;
            i = firstComponentEnd(s, i + 1);
        }
        qualifierText = s.substr(0, lastAt);
        std::size_t b = lastAt + 1;
        while (b < s.size() && isDecimalDigit(s[b]))
            ++b;
        base = s.substr(b);
    }
    return true;
}

// What the base names, and its text without the arguments; false (the name given back as it is) for a
// base that starts with '$' and names nothing.
bool Unmangling::classifyBase() {
    // "$b" and "$o" names, and any other '$' and letter, which name a conversion.
    baseSpecial = base.size() >= 2 && base[0] == '$' && std::isalpha(static_cast<unsigned char>(base[1]));
    if (kind != UnmangleThunk && !base.empty() && base[0] == '$' && !baseSpecial) {
        put(output, outputSize, name);
        return false;
    }
    dollar = kind == UnmangleThunk ? std::string::npos
                                   : base.find('$', baseSpecial ? std::min<std::size_t>(3, base.size()) : 0);
    if (kind != UnmangleThunk) {
        if (dollar == std::string::npos)
            kind = UnmangleData;
        else if (base.compare(0, 2, "$b") == 0) {
            const std::string code = base.substr(2, dollar - 2);
            kind = code == "ctr"   ? UnmangleConstructor
                   : code == "dtr" ? UnmangleDestructor
                                   : UnmangleOperator;
        } else if (baseSpecial)
            kind = UnmangleConversion;
        else
            kind = UnmangleFunction;
    }
    // The base name as text loses only a "$b" or "$o"; a thunk's "$vc1$" stays part of its name.
    const std::size_t codeStart = base.compare(0, 2, "$b") == 0 || base.compare(0, 2, "$o") == 0 ? 2 : 0;
    plainBase = base.substr(codeStart, dollar == std::string::npos ? std::string::npos : dollar - codeStart);
    return true;
}

void Unmangling::decodeQualifier() {
    Decoder top(s);
    qualifierDecoded = qualifierText.empty() ? "" : top.qualifiedName(qualifierText);
    failed = top.failed;
    if (qualifier)
        put(qualifier, qualifierSize, qualifierDecoded);
}

// The decoded base name, and the arguments when asked for.
std::string Unmangling::decodeBase(bool arguments, bool& error) const {
    std::string text;
    const std::size_t lastColon = qualifierDecoded.rfind("::");
    const std::string lastComponent =
        lastColon == std::string::npos ? qualifierDecoded : qualifierDecoded.substr(lastColon + 2);
    switch (kind) {
    case UnmangleConstructor:
        text = lastComponent;
        break;
    case UnmangleDestructor:
        text = "~" + lastComponent;
        break;
    case UnmangleOperator:
        text = operatorText(error);
        if (error)
            return text;
        break;
    case UnmangleConversion:
        text = conversionText(error);
        if (error)
            return text;
        break;
    case UnmangleThunk: {
        std::string fields = s.substr(5);
        std::replace(fields.begin(), fields.end(), '$', ',');
        text = "__vc1$thunk__[" + fields + "]";
        break;
    }
    default:
        text = base.substr(0, dollar);
    }
    if (!arguments || dollar == std::string::npos || kind == UnmangleThunk)
        return text;
    appendArguments(text, error);
    return text;
}

std::string Unmangling::operatorText(bool& error) const {
    std::string text = "operator ";
    const OperatorCode* op = std::find_if(std::begin(Operators), std::end(Operators),
                                          [&](const OperatorCode& o) { return plainBase == o.code; });
    if (op == std::end(Operators)) {
        error = true;
        return text;
    }
    text += op->text;
    return text;
}

std::string Unmangling::conversionText(bool& error) const {
    const std::string target = base.substr(2, dollar - 2);
    Decoder d(target);
    std::string text = "operator " + d.type();
    if (d.failed || !d.atEnd())
        error = true;
    return text;
}

// The function's arguments behind its '$', then its trailing qualifiers.
void Unmangling::appendArguments(std::string& text, bool& error) const {
    Decoder d(base);
    d.seek(dollar + 1);
    bool isConst = false, isVolatile = false;
    while (d.peek() == 'x' || d.peek() == 'w') {
        (d.peek() == 'x' ? isConst : isVolatile) = true;
        d.seek(d.position() + 1);
    }
    if (d.peek() != 'q') {
        error = true;
        return;
    }
    d.seek(d.position() + 1);
    text += d.arguments();
    if (d.failed) {
        error = true;
        return;
    }
    if (isConst)
        text += " const";
    if (isVolatile)
        text += " volatile";
}

void Unmangling::writeOutputs(bool withArguments) const {
    if (baseName) {
        if (output) {
            put(baseName, baseNameSize, plainBase);
        } else {
            bool error = false;
            const std::string text = decodeBase(false, error);
            putMarked(baseName, std::min<std::size_t>(baseNameSize, 63 + 1), text, error);
        }
    }
    if (output) {
        std::string text = qualifierDecoded.empty() ? "" : qualifierDecoded + "::";
        bool error = failed;
        if (!error)
            text += decodeBase(withArguments, error);
        const std::size_t room = outputSize > OverflowReserve ? outputSize - OverflowReserve : 0;
        putMarked(output, outputSize, text, error || text.size() > room);
    }
}

} // namespace

int Unmangle(const char* name, char* output, std::size_t outputSize, char* qualifier,
             std::size_t qualifierSize, char* baseName, std::size_t baseNameSize, bool withArguments) {
    Unmangling unmangling{.name = name,
                          .output = output,
                          .outputSize = outputSize,
                          .qualifier = qualifier,
                          .qualifierSize = qualifierSize,
                          .baseName = baseName,
                          .baseNameSize = baseNameSize};
    return unmangling.unmangle(withArguments);
}
