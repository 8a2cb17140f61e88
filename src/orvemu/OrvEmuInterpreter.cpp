/*
 * Runs a script of text statements against an emulator owner: run() takes a line, classify() turns
 * scanner tokens into classes, statement() acts on them and call() hands the function name to the
 * owner. The owner's function comes back through beginFunction(), the argument getters, the
 * reserve methods and endFunction(), so control passes out and in again within one run(). Argument
 * values live in arguments_ and outlast the statement, so a later line can name just what changes.
 * With listing_ set the same round trip describes parameters instead of fetching them. Problems
 * are thrown as Failure and end in run().
 */
#include "orvemu/OrvEmuInterpreter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// A statement's failure, caught by run().
struct Failure {
    std::string message;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace

OrvEmuInterpreter::OrvEmuInterpreter() = default;
OrvEmuInterpreter::~OrvEmuInterpreter() = default;

// Failure is local to this source, so run() is the one place that catches it by type. A getter can
// throw through the owner's function, so whatever that function holds must be released by
// destructors, and executing getters belong inside a run().
void OrvEmuInterpreter::fail(const std::string& message) {
    throw Failure{message};
}

bool OrvEmuInterpreter::fetch() {
    if (!source_ || !source_(line_))
        return false;
    ++lineNumber_;
    return true;
}

bool OrvEmuInterpreter::run() {
    if (!fetch())
        return false;
    scanner_.Init(line_.c_str(), static_cast<std::int32_t>(line_.size()));
    continued_ = false;
    firstOfLine_ = true;
    inAlias_ = false;
    listing_ = false;
    try {
        statement();
    } catch (const Failure& failure) {
        // A failure inside an alias text skips the restore in statement(), so the call line is put
        // back here.
        if (inAlias_) {
            line_ = savedLine_;
            inAlias_ = false;
        }
        listing_ = false;
        if (reporter_)
            reporter_(lineNumber_, scanner_.column, failure.message);
    }
    // A failed statement still counts as a processed line. False is kept for the end of the input,
    // so a caller can loop on the result and go on after an error.
    return true;
}

OrvEmuInterpreter::Class OrvEmuInterpreter::next() {
    class_ = classify();
    return class_;
}

// An identifier that opens an uncontinued line is a Head, elsewhere it is a Name; that tells a
// function from an argument. In "MemRead addr=1" the first word is Head and addr is Name. The loop
// repeats only when a backslash brings in another line.
OrvEmuInterpreter::Class OrvEmuInterpreter::classify() {
    for (;;) {
        const std::int32_t kind = scanner_.GetToken();
        const bool first = firstOfLine_;
        firstOfLine_ = false;
        switch (kind) {
        case TxtEnd:
            return End;
        case TxtIdent:
            if (::strcasecmp(scanner_.text, "ALIAS") == 0)
                return AliasKeyword;
            return first && !continued_ ? Head : Name;
        case TxtDecimal:
            return Decimal;
        case TxtNumber:
            return Number;
        case TxtString:
            return Text;
        case TxtChar:
            switch (scanner_.text[0]) {
            case '~':
                return Result;
            case '=':
                return Equals;
            case '?':
                return Query;
            case ';':
                // After a backslash the line goes on: a ';' there starts no comment.
                if (first && continued_)
                    break;
                scanner_.Init(nullptr, 0);
                return End;
            case '\\':
                // What follows the backslash on its line is dropped. An alias text cannot be
                // continued: a fetch here would overwrite line_, to which the saved scanner
                // position belongs.
                if (inAlias_ || !fetch())
                    return End;
                scanner_.Init(line_.c_str(), static_cast<std::int32_t>(line_.size()));
                // With this set, the first word of the new line is a Name, so "len=4" there
                // extends the argument list instead of starting a statement.
                continued_ = true;
                firstOfLine_ = true;
                continue;
            default:
                break;
            }
            fail(format("Unknown symbol %s.", scanner_.text));
        default:
            fail(format("Unknown symbol %s.", scanner_.text != nullptr ? scanner_.text : ""));
        }
    }
}

// Loops because a call can be followed on its line by a query, a result mark or an ALIAS. A second
// call cannot follow, since its name would be read as an argument.
void OrvEmuInterpreter::statement() {
    Class c = next();
    while (c != End) {
        switch (c) {
        case Head: {
            const std::string name = scanner_.text;
            if (Alias* alias = findAlias(name)) {
                // The alias text stands in front of the statement's own arguments.
                savedLine_ = line_;
                savedPosition_ = scanner_.save();
                savedContinued_ = continued_;
                inAlias_ = true;
                const std::string text = alias->text;
                scanner_.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
                // Makes the first word of the alias text a Head; with the flag still false it
                // would be a Name and the alias would be refused.
                firstOfLine_ = true;
                continued_ = false;
                if (next() != Head)
                    fail("Unknown statement.");
                // This name goes to call() directly, so an alias that names another alias is not
                // expanded again.
                const std::string function = scanner_.text;
                if (function.size() > maxFunctionName)
                    fail(format("Function name is longer than %zu characters.", maxFunctionName));
                // The alias's values are stored first. With rd standing for "MemRead space=0
                // len=2", the line "rd len=4" stores len 2 here, and the second pass below
                // replaces it with 4 while space stays 0.
                parseArguments(true);
                inAlias_ = false;
                line_ = savedLine_;
                scanner_.restore(savedPosition_);
                continued_ = savedContinued_;
                function_ = function;
                // The statement's own arguments replace the alias's.
                parseArguments(true);
                call(function);
            } else {
                if (name.size() > maxFunctionName)
                    fail(format("Function name is longer than %zu characters.", maxFunctionName));
                function_ = name;
                parseArguments(true);
                call(name);
            }
            c = class_;
            break;
        }
        case Result:
            skipResult();
            c = End;
            break;
        case AliasKeyword:
            aliasStatement();
            c = class_;
            break;
        case Query:
            c = next();
            if (c == Name || c == Head) {
                list(scanner_.text);
                c = next();
            } else {
                list("");
            }
            break;
        default:
            fail("Unknown statement.");
        }
    }
}

void OrvEmuInterpreter::skipResult() {
    // A result line and its continuations carry what the module answered: nothing of it is a statement.
    for (;;) {
        // Looks at the raw end of the line and not at its tokens, so logged values that the
        // scanner would refuse cause no failure.
        const std::size_t last = line_.find_last_not_of(" \t\r\n");
        if (last == std::string::npos || line_[last] != '\\' || !fetch())
            break;
    }
    scanner_.Init(nullptr, 0);
    class_ = End;
}

// Reads name=value groups up to a token that can end a statement, and leaves that token in class_
// for statement() to go on from. Arguments not named keep their earlier values; a failure part-way
// leaves the values stored so far in place.
void OrvEmuInterpreter::parseArguments(bool reset) {
    // The mark serves the check for duplicates, so clearing it keeps the values. The second pass
    // of an alias call needs this to name an argument again.
    if (reset)
        for (auto& entry : arguments_)
            entry.second.named = false;
    Class c = next();
    while (c == Name) {
        const std::string variable = scanner_.text;
        Argument& argument = arguments_[variable];
        if (argument.named)
            fail(format("Variable identifier '%s' used twice.", variable.c_str()));
        if (next() != Equals)
            fail("'=' expected.");
        c = next();
        if (c != Text && c != Number && c != Decimal)
            fail("Hex, Decimal or string value expected.");
        argument.named = true;
        argument.texts = c == Text;
        argument.numbers.clear();
        argument.strings.clear();
        while (c == Text || c == Number || c == Decimal) {
            if (c == Text) {
                if (!argument.texts)
                    fail("Number (her or decimal) expected.");
                argument.strings.emplace_back(scanner_.text);
            } else {
                if (argument.texts)
                    fail("String expected.");
                argument.numbers.push_back(static_cast<std::uint32_t>(scanner_.value.number));
            }
            c = next();
        }
    }
    if (!isBoundary(c))
        fail("Expected identifier, next command or end of line.");
    class_ = c;
}

// An answer of 1 from the owner means there is no such function; other answers are not looked at
// here. class_ is put back so that statement() continues from the token behind the arguments.
void OrvEmuInterpreter::call(const std::string& name) {
    const Class after = class_;
    if (owner_ == nullptr || owner_->callByName(name, *this) == 1)
        fail(format("\"%s\" is not the emulator command or is not implemented.", name.c_str()));
    class_ = after;
}

// Letter case is ignored and deleted slots are passed over. The pointer holds until aliases_
// grows.
OrvEmuInterpreter::Alias* OrvEmuInterpreter::findAlias(const std::string& name) {
    for (Alias& alias : aliases_)
        if (!alias.deleted && ::strcasecmp(alias.name.c_str(), name.c_str()) == 0)
            return &alias;
    return nullptr;
}

// Without a name this lists the aliases, with a name and a text it defines or replaces one, and
// with a name alone it deletes one. A definition takes the rest of the line, so no other statement
// can follow it there.
void OrvEmuInterpreter::aliasStatement() {
    const Class c = next();
    if (c != Name && c != Head) {
        if (!isBoundary(c))
            fail("Expected alias name, next command or end of line.");
        std::string text = "Alias:\n";
        for (const Alias& alias : aliases_)
            if (!alias.deleted)
                text += "   " + alias.name + "::" + alias.text + "\n";
        if (output_)
            output_(text);
        return;
    }
    const std::string name = scanner_.text;
    if (name.size() > maxAliasName)
        fail(format("Alias name is longer than %zu characters.", maxAliasName));
    // The rest of the line is the alias text.
    std::string text(scanner_.pos != nullptr ? scanner_.pos : "");
    // The text is taken raw from the scanner's position, so a ';' or a backslash becomes part of
    // it. Either one ends the text later, when the alias is used.
    const std::size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    text.resize(last == std::string::npos ? 0 : last + 1);
    if (text.size() > maxAliasText)
        fail(format("Alias text is longer than %d characters.", static_cast<int>(maxAliasText)));
    scanner_.Init(nullptr, 0);
    class_ = End;
    Alias* alias = findAlias(name);
    if (text.empty()) {
        if (alias == nullptr)
            fail("Alias text required in new alias definition.");
        // The slot stays in the vector, and the next new alias takes it over.
        alias->deleted = true;
        return;
    }
    if (alias != nullptr) {
        alias->text = text;
        return;
    }
    for (Alias& record : aliases_) {
        if (record.deleted) {
            record = Alias{name, text, false};
            return;
        }
    }
    aliases_.push_back(Alias{name, text, false});
}

// For a single function, calls it through the owner with listing_ set: the getters append their
// descriptions to listingLine_ and endFunction() prints it, for instance "MemRead(WORD space, BYTE
// accessSize)". The function must ask isExecuting() before it calls the module.
void OrvEmuInterpreter::list(const std::string& name) {
    if (owner_ == nullptr)
        return;
    if (name.empty()) {
        std::string text;
        int onLine = 0;
        for (const std::string& function : owner_->functionNames()) {
            text += function;
            // Five names to a line. With seven names the fifth is followed by a newline, the sixth
            // and seventh by tabs, and the check below closes the second line.
            text += ++onLine % 5 == 0 ? "\n" : "\t";
        }
        if (onLine % 5 != 0)
            text += "\n";
        if (output_)
            output_(text);
        return;
    }
    listing_ = true;
    listingLine_.clear();
    const std::uint32_t found = owner_->callByName(name, *this);
    listing_ = false;
    // endFunction() empties listingLine_, so text still here comes from a function that began its
    // description but did not finish it.
    if (found == 1) {
        if (output_ && !listingLine_.empty())
            output_(listingLine_ + "\n");
        fail(format("Unknown emulator function \"%s\".", name.c_str()));
    }
}

// Must come before the getters and reserve methods of a function. It discards the output buffers
// of the previous function, so pointers into them end here, while the arguments are kept.
void OrvEmuInterpreter::beginFunction(const char* name) {
    function_ = name;
    firstParameter_ = true;
    textBuffers_.clear();
    bytes_.elements.clear();
    words_.elements.clear();
    dwords_.elements.clear();
    if (listing_)
        listingLine_ = std::string(name) + "(";
}

void OrvEmuInterpreter::endFunction() {
    if (listing_) {
        listingLine_ += ")\n";
        if (output_)
            output_(listingLine_);
        listingLine_.clear();
    }
}

void OrvEmuInterpreter::describe(const char* type, const char* name) {
    listingLine_ += format(firstParameter_ ? "%s %s" : ", %s %s", type, name);
    firstParameter_ = false;
}

// The value can come from an earlier statement. An entry without values is left when a statement
// fails right after its name was read, and counts as not given.
OrvEmuInterpreter::Argument& OrvEmuInterpreter::given(const char* name) {
    auto found = arguments_.find(name);
    if (found == arguments_.end() || (found->second.numbers.empty() && found->second.strings.empty()))
        fail(
            format("Input parameter \"%s\" of function \"%s\" has not been given.", name, function_.c_str()));
    return found->second;
}

std::uint64_t OrvEmuInterpreter::single(const char* name, const char* notNumber) {
    Argument& argument = given(name);
    if (argument.texts)
        fail(format(notNumber, name, function_.c_str()));
    if (argument.numbers.size() != 1)
        fail(format("Single number expected for parameter \"%s\" of function \"%s\".", name,
                    function_.c_str()));
    return argument.numbers[0];
}

// The range is checked before narrowing: 0x1FF is refused, where a plain cast would pass on 0xFF.
// While listing, zero is returned and no argument needs to exist.
std::uint8_t OrvEmuInterpreter::byteArg(const char* name) {
    if (listing_) {
        describe("BYTE", name);
        return 0;
    }
    const std::uint64_t value = single(name, "Parameter \"%s\" of function \"%s\" has to be a number.");
    if (value > 0xFF)
        fail(format("Value %ld of parameter %s in function %s is out of range <0,255>.",
                    static_cast<long>(value), name, function_.c_str()));
    return static_cast<std::uint8_t>(value);
}

std::uint16_t OrvEmuInterpreter::wordArg(const char* name) {
    if (listing_) {
        describe("WORD", name);
        return 0;
    }
    const std::uint64_t value = single(name, "Parameter \"%s\" of function \"%s\" has to be a number.");
    if (value > 0xFFFF)
        fail(format("Value %ld of parameter %s in function %s is out of range <0,%d>.",
                    static_cast<long>(value), name, function_.c_str(), 65535));
    return static_cast<std::uint16_t>(value);
}

std::uint32_t OrvEmuInterpreter::dwordArg(const char* name) {
    if (listing_) {
        describe("DWORD", name);
        return 0;
    }
    return static_cast<std::uint32_t>(
        single(name, "Parameter \"%s\" of function \"%s\" has to be a number."));
}

std::uint32_t OrvEmuInterpreter::addressArg(const char* name) {
    if (listing_) {
        describe("DWORD", name);
        return 0;
    }
    return static_cast<std::uint32_t>(
        single(name, "Parameter \"%s\" of function \"%s\" has to be a number (address)."));
}

const char* OrvEmuInterpreter::textArg(const char* name) {
    if (listing_) {
        describe("STRING", name);
        return "";
    }
    Argument& argument = given(name);
    if (!argument.texts || argument.strings.size() != 1)
        fail(format("Parameter \"%s\" of function \"%s\" has to be a single string.", name,
                    function_.c_str()));
    return argument.strings[0].c_str();
}

void* OrvEmuInterpreter::pointerArg(const char* name) {
    if (listing_)
        describe("POINTER", name);
    return nullptr;
}

// Packs the numbers into the argument's own buffer, so several array parameters of one call do not
// disturb one another. The count must match exactly: with count 4, three numbers are refused.
template <class T>
const T* OrvEmuInterpreter::arrayArg(const char* name, std::uint32_t count, std::uint64_t limit,
                                     const char* notNumber, const char* rangeFormat) {
    Argument& argument = given(name);
    if (argument.texts)
        fail(format(notNumber, name, function_.c_str()));
    if (argument.numbers.size() != count)
        fail(format("%d numbers expected for parameter \"%s\" of function \"%s\" instead of %d.",
                    static_cast<int>(count), name, function_.c_str(),
                    static_cast<int>(argument.numbers.size())));
    argument.packed.assign(std::size_t(count) * sizeof(T) + 1, 0);
    auto* packed = reinterpret_cast<T*>(argument.packed.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t value = argument.numbers[i];
        if (value > limit) {
            if (limit == 0xFF)
                fail(format(rangeFormat, static_cast<long>(value), name, function_.c_str()));
            fail(format(rangeFormat, static_cast<long>(value), name, function_.c_str(),
                        static_cast<int>(limit)));
        }
        // Copies the first sizeof(T) bytes of the 64-bit value, which are the low ones on a
        // little-endian host.
        std::memcpy(packed + i, &value, sizeof(T));
    }
    return packed;
}

const std::uint8_t* OrvEmuInterpreter::byteArrayArg(const char* name, std::uint32_t count) {
    if (listing_) {
        describe("IN BYTE *", name);
        return nullptr;
    }
    return arrayArg<std::uint8_t>(
        name, count, 0xFF, "Parameter \"%s\" of function \"%s\" has to be a number (address).",
        "Value %ld of parameter \"%s\" in function \"%s\" is out of range <0,255>.");
}

const std::uint16_t* OrvEmuInterpreter::wordArrayArg(const char* name, std::uint32_t count) {
    if (listing_) {
        describe("IN WORD *", name);
        return nullptr;
    }
    return arrayArg<std::uint16_t>(
        name, count, 0xFFFF, "Parameter \"%s\" of function \"%s\" has to be a number (address).",
        "Value %ld of parameter \"%s\" in function \"%s\" is out of range <0,%d>.");
}

// The parser stores numbers as 32-bit values, so this limit cannot be exceeded and the empty range
// message is never formatted.
const std::uint32_t* OrvEmuInterpreter::dwordArrayArg(const char* name, std::uint32_t count) {
    if (listing_) {
        describe("IN DWORD *", name);
        return nullptr;
    }
    return arrayArg<std::uint32_t>(name, count, 0xFFFFFFFFu,
                                   "Parameter \"%s\" of function \"%s\" has to be a number.", "");
}

// Returns an index because a later reservation may move the vector. One element more than asked is
// taken: requests for 4 and then 2 start at 0 and 5 and leave 8 elements. While listing the index
// is -1, which the accessors turn into null.
template <class T>
std::int32_t OrvEmuInterpreter::reserve(OutputArea<T>& area, const char* type, const char* name,
                                        std::uint32_t count) {
    if (listing_) {
        describe(type, name);
        return -1;
    }
    // The count comes from the script: a buffer the size of the address space is refused, not attempted.
    std::lock_guard lock(area.lock);
    const std::size_t first = area.elements.size();
    // count is tested by itself first, so the sum cannot wrap where size_t has 32 bits.
    if (count > maxOutputElements || first + count + 1 > maxOutputElements)
        fail(format("Output parameter \"%s\" of function \"%s\" is too large (%u elements).", name,
                    function_.c_str(), static_cast<unsigned>(count)));
    area.elements.resize(first + count + 1, 0);
    return static_cast<std::int32_t>(first);
}

std::int32_t OrvEmuInterpreter::reserveBytes(const char* name, std::uint32_t count) {
    return reserve(bytes_, "OUT BYTE *", name, count);
}

std::int32_t OrvEmuInterpreter::reserveWords(const char* name, std::uint32_t count) {
    return reserve(words_, "OUT WORD *", name, count);
}

std::int32_t OrvEmuInterpreter::reserveDwords(const char* name, std::uint32_t count) {
    return reserve(dwords_, "OUT DWORD *", name, count);
}

std::uint8_t* OrvEmuInterpreter::bytes(std::int32_t index) {
    return index < 0 ? nullptr : bytes_.elements.data() + index;
}

std::uint16_t* OrvEmuInterpreter::words(std::int32_t index) {
    return index < 0 ? nullptr : words_.elements.data() + index;
}

std::uint32_t* OrvEmuInterpreter::dwords(std::int32_t index) {
    return index < 0 ? nullptr : dwords_.elements.data() + index;
}

char* OrvEmuInterpreter::textOut(const char* name, std::size_t size) {
    if (listing_) {
        describe("OUT STRING", name);
        return nullptr;
    }
    // make_unique zeroes the characters, so the text reads as empty if the module writes nothing.
    // Each buffer is its own allocation, so earlier pointers stay valid as more are added.
    textBuffers_.push_back(std::make_unique<char[]>(size)); // sizes are the proxy's own, never the script's
    return textBuffers_.back().get();
}
