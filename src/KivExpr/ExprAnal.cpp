/*
 * Parses an expression by operator precedence and drives a calculator as it goes, without building
 * a tree. parse() reads one operand through operand(), then takes operators as long as they bind
 * tighter than the given minimum, calling itself for right-hand sides, indexes and parentheses.
 * Operands reach the calculator before the operator that uses them, so it works like a stack
 * machine. Between steps the scanner stands on the first token not yet used, and each step that
 * consumes something must read the next token before it returns. Failures are recorded in the
 * calculator and passed up as 0 or false.
 */
#include "KivExpr/ExprAnal.h"

#include <cctype>
#include <cstring>

namespace {

bool isIdentStart(char c) {
    // The cast matters: a negative char passed to isalpha is undefined behaviour.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads the grammar of qualified names over [p, end). Any method that returns false leaves the reader
// spoiled; the caller then falls back to the plain identifier.
class NameReader {
public:
    NameReader(const char* text, const char* end) : p_(text), end_(end) {}

    // Reads parts joined by "::" and writes them without the optional blanks: "Foo < int , 3 > ::
    // bar" becomes "Foo<int,3>::bar".
    bool name() {
        if (!part(false))
            return false;
        while (!ended_) {
            const char* before = p_;
            skipBlanks();
            if (!(p_ + 1 < end_ && p_[0] == ':' && p_[1] == ':')) {
                // Goes back over the blanks, so the reported position ends right after the name.
                p_ = before;
                break;
            }
            p_ += 2;
            skipBlanks();
            out_ += "::";
            if (p_ < end_ && *p_ == '~') {
                out_ += '~';
                ++p_;
            }
            if (!part(false))
                return false;
        }
        return true;
    }
    const char* position() const { return p_; }
    std::string& text() { return out_; }

private:
    void skipBlanks() {
        while (p_ < end_ && *p_ == ' ')
            ++p_;
    }
    bool identifier() {
        if (p_ >= end_ || !isIdentStart(*p_))
            return false;
        const char* start = p_;
        while (p_ < end_ && isIdentChar(*p_))
            ++p_;
        out_.append(start, p_);
        return true;
    }
    // An identifier with its template arguments; outside them the word operator takes what follows.
    bool part(bool inTemplate) {
        const char* start = p_;
        if (!identifier())
            return false;
        // Takes everything up to the next blank as the operator's symbol and writes one blank
        // before it, so "operator+" and "operator +" give the same name. Nothing can follow it,
        // hence ended_.
        if (!inTemplate && std::string_view(start, p_) == "operator") {
            skipBlanks();
            const char* symbol = p_;
            while (p_ < end_ && *p_ != ' ')
                ++p_;
            if (p_ == symbol)
                return false;
            out_ += ' ';
            out_.append(symbol, p_);
            ended_ = true;
            return true;
        }
        const char* after = p_;
        skipBlanks();
        if (p_ < end_ && *p_ == '<') {
            ++p_;
            out_ += '<';
            return arguments();
        }
        // The blanks are given back because argument() needs to see the one between two words, as
        // in "unsigned int".
        p_ = after;
        return true;
    }
    bool arguments() {
        while (true) {
            skipBlanks();
            if (!argument())
                return false;
            skipBlanks();
            if (p_ >= end_)
                return false;
            if (*p_ == ',') {
                out_ += ',';
                ++p_;
            } else if (*p_ == '>') {
                // Takes a single '>' per list, so in "A<B<int>>" the inner list closes with the
                // first and the outer with the second.
                out_ += '>';
                ++p_;
                return true;
            } else {
                return false;
            }
        }
    }
    // Words separated by single blanks, or a number with an optional sign.
    bool argument() {
        if (p_ < end_ && isIdentStart(*p_)) {
            if (!part(true))
                return false;
            while (p_ + 1 < end_ && p_[0] == ' ' && isIdentStart(p_[1])) {
                ++p_;
                out_ += ' ';
                if (!part(true))
                    return false;
            }
            return true;
        }
        if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
            out_ += *p_++;
        skipBlanks();
        if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_)))
            return false;
        // Letters are taken too, which lets hexadecimal digits and suffixes through, as in 0x1F or
        // 10u.
        while (p_ < end_ && std::isalnum(static_cast<unsigned char>(*p_)))
            out_ += *p_++;
        return true;
    }

    const char* p_;
    const char* end_;
    std::string out_;
    bool ended_ = false;
};

// The characters of the string token. The tokenizer drops a doubled quote; in this language it stands
// for one quote, so with raw strings (no escapes to resolve) the text is taken again from the source.
std::string stringText(const TxtScan& scan) {
    if ((scan.flags & TxtRawStrings) == 0 || scan.tokenStart == nullptr || scan.pos - scan.tokenStart < 2)
        return scan.text;
    std::string text;
    // Walks between the outer quotes and skips the second of each doubled pair: the source "a""b"
    // gives a"b.
    for (const char* p = scan.tokenStart + 1; p < scan.pos - 1; ++p) {
        text += *p;
        if (*p == '"')
            ++p;
    }
    return text;
}

// Decimal integers and the others reach the calculator apart: only the others show in hexadecimal.
void number(TxtScan& scan, ExprCalc& calc) {
    // A number that does not fit is passed on as its source text, since number64 cannot hold it.
    if (scan.tooLarge)
        calc.tooLargeNumber(std::string(scan.tokenStart, scan.pos).c_str());
    else if (scan.kind == TxtDecimal)
        calc.signedNumber(scan.number64);
    else
        calc.unsignedNumber(scan.number64);
    scan.GetToken();
}

} // namespace

// Returns how many source characters the name took, or 0 on failure, with name left unchanged. The
// count can exceed the length of name, because blanks are dropped from it.
std::size_t readQualifiedName(const char* text, const char* end, std::string& name) {
    NameReader reader(text, end);
    if (!reader.name())
        return 0;
    name = std::move(reader.text());
    return std::size_t(reader.position() - text);
}

// Finds the longest operator that starts at the current token without consuming it. The source
// text is compared, not the token, which may be just the first character: if the table has both
// "<" and "<<", the text "<<" gives the latter. When nothing matches, the entry's code is OP_NONE.
int ExprAnal::peekOperator(TxtScan& scan, OperatorEntry& entry) {
    entry = {"", OP_NONE, 0, 0};
    if (scan.kind != TxtChar || scan.tokenStart == nullptr)
        return 0;
    const std::size_t available = std::size_t(scan.end - scan.tokenStart);
    std::size_t best = 0;
    for (const OperatorEntry& row : exprOperators()) {
        const std::size_t length = std::strlen(row.text);
        if (length > best && length <= available && std::memcmp(scan.tokenStart, row.text, length) == 0) {
            entry = row;
            best = length;
        }
    }
    return best != 0 ? 1 : 0;
}

void ExprAnal::takeOperator(TxtScan& scan, const OperatorEntry& entry) {
    // Moves past the whole operator, however much of it the token covered. The entry must come
    // from peekOperator() on this same token.
    scan.pos = scan.tokenStart + std::strlen(entry.text);
    scan.GetToken();
}

void ExprAnal::qualifiedName(TxtScan& scan, ExprCalc& calc) {
    std::string name;
    const std::size_t length = readQualifiedName(scan.tokenStart, scan.end, name);
    // The plain identifier is used when the longer reading fails. In "a < 5" the '<' first looks
    // like template arguments, but no '>' follows, so only "a" is taken and '<' is left as an
    // operator.
    if (length == 0) {
        calc.identifier(scan.text);
        scan.GetToken();
        return;
    }
    calc.identifier(name.c_str());
    scan.pos = scan.tokenStart + length;
    scan.GetToken();
}

bool ExprAnal::takeClosing(TxtScan& scan, ExprCalc& calc, std::int32_t code, const char* error) {
    OperatorEntry close;
    if (peekOperator(scan, close) == 0 || close.code != code) {
        calc.setError(error);
        return false;
    }
    takeOperator(scan, close);
    return true;
}

// Returns 1 with one value handed to the calculator and the scanner on the first token it did not
// use, or 0 after an error. Text left over is not an error here; the caller has to check what
// follows.
int ExprAnal::parse(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence) {
    // What failed in another text says nothing about this one.
    if (nesting == 0)
        failedCasts.clear();
    // Counts down on every return path, so that nesting is 0 again when the outermost call ends.
    struct Nested {
        std::int32_t& count;
        explicit Nested(std::int32_t& c) : count(c) { ++count; }
        ~Nested() { --count; }
    } nested(nesting);
    if (operand(scan, calc, minimumPrecedence) == 0)
        return 0;
    while (true) {
        // The calculator's calls return nothing here, so an error raised by an operand or operator
        // is noticed at this point.
        if (calc.hasError())
            return 0;
        OperatorEntry entry;
        // Equal precedence stops the loop too, which makes infix operators group to the left: in a
        // - b - c the right side of the first minus ends at b, and the second minus applies to the
        // result.
        if (peekOperator(scan, entry) == 0 || entry.precedence <= minimumPrecedence)
            return 1;
        if (entry.code == OP_OPEN_INDEX) {
            takeOperator(scan, entry);
            if (parse(scan, calc, 0) == 0 || calc.hasError())
                return 0;
            if (!takeClosing(scan, calc, OP_CLOSE_INDEX, "] expected"))
                return 0;
            calc.index(1);
        } else if (entry.flags & EXPR_INFIX) {
            takeOperator(scan, entry);
            if (parse(scan, calc, entry.precedence) == 0 || calc.hasError())
                return 0;
            calc.binary(entry.code);
        } else if (entry.flags & EXPR_POSTFIX) {
            takeOperator(scan, entry);
            calc.postfix(entry.code);
        } else {
            // Some other operator, such as a closing one, is left unread for the caller to judge.
            return 1;
        }
    }
}

// Reads one operand with its prefix operators. The minimum precedence matters only to
// parenthesis(), which uses it to decide whether a cast may stand here.
int ExprAnal::operand(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence) {
    switch (scan.kind) {
    case TxtIdent:
        qualifiedName(scan, calc);
        return 1;
    case TxtDecimal:
    case TxtNumber:
        number(scan, calc);
        return 1;
    case TxtString:
        calc.string(stringText(scan).c_str());
        scan.GetToken();
        return 1;
    case TxtReal:
        calc.doubleNumber(scan.value.real);
        scan.GetToken();
        return 1;
    default:
        break;
    }
    OperatorEntry entry;
    if (peekOperator(scan, entry) == 0) {
        calc.setError("An unexpected symbol");
        return 0;
    }
    if (entry.code == OP_OPEN)
        return parenthesis(scan, calc, minimumPrecedence);
    if (entry.code == OP_OPEN_MODULE)
        return moduleReference(scan, calc);
    if (entry.flags & EXPR_PREFIX) {
        takeOperator(scan, entry);
        // The operator's own precedence is the minimum, so its operand takes in only operators
        // that bind tighter.
        if (parse(scan, calc, entry.precedence) == 0)
            return 0;
        calc.unary(entry.code);
        return 1;
    }
    calc.setError("Invalid operator");
    return 0;
}

// Tries the parenthesis as a cast first and falls back to grouping. A cast is possible only if the
// calculator knows a type name right after the parenthesis, ")" follows it, and an operand can be
// read after that. Under an operator that binds tighter than 75 no cast is tried.
int ExprAnal::parenthesis(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence) {
    OperatorEntry open;
    peekOperator(scan, open);
    takeOperator(scan, open);
    if (minimumPrecedence <= 75 && scan.kind == TxtIdent) {
        const std::int32_t length = calc.castLength(scan.tokenStart);
        const char* after = scan.tokenStart + (length > 0 ? length : 0);
        while (length > 0 && after < scan.end && *after == ' ')
            ++after;
        if (length > 0 && after < scan.end && *after == ')') {
            const std::string castText(scan.tokenStart, std::size_t(length));
            const TxtScan::Position atName = scan.save();
            const std::size_t depth = calc.depth();
            // Remembers by position and stack depth where an operand could not be read. Without
            // this, a failed attempt inside another would be repeated when the outer one is read
            // again as grouping, and the work could double with each level.
            const std::pair<const char*, std::size_t> attempt{after + 1, depth};
            scan.pos = after + 1;
            scan.GetToken();
            if (scan.kind != TxtEnd && failedCasts.count(attempt) == 0) {
                // The operand is read first and cast afterwards, as the calculator expects its
                // value to be there. Operators that bind tighter than 75 belong to the operand,
                // the others apply to the cast result.
                if (parse(scan, calc, 75) != 0) {
                    calc.cast(castText.c_str());
                    return 1;
                }
                failedCasts.insert(attempt);
            }
            // Not a cast after all: read the parenthesis as grouping, without what the attempt pushed.
            scan.restore(atName);
            scan.pos = scan.tokenStart;
            scan.GetToken();
            calc.clearError();
            calc.restoreDepth(depth);
        }
    }
    if (parse(scan, calc, 0) == 0)
        return 0;
    return takeClosing(scan, calc, OP_CLOSE, ") expected or incorrect cast operator used") ? 1 : 0;
}

// Reads a module in its brackets, alone or followed by OP_AT and a line number or function name.
// The same operator code serves both forms: unary for the module alone, binary for module and
// place, with the module pushed first.
int ExprAnal::moduleReference(TxtScan& scan, ExprCalc& calc) {
    OperatorEntry entry;
    peekOperator(scan, entry);
    takeOperator(scan, entry);
    if (scan.kind == TxtIdent)
        calc.identifier(scan.text);
    else if (scan.kind == TxtString)
        calc.string(stringText(scan).c_str());
    else {
        calc.setError("A module name expected");
        return 0;
    }
    scan.GetToken();
    if (!takeClosing(scan, calc, OP_CLOSE_MODULE, "} expected"))
        return 0;
    if (peekOperator(scan, entry) == 0 || entry.code != OP_AT) {
        calc.unary(OP_OPEN_MODULE);
        return 1;
    }
    takeOperator(scan, entry);
    switch (scan.kind) {
    // number() and qualifiedName() read the next token themselves, so none is read here.
    case TxtDecimal:
    case TxtNumber:
        number(scan, calc);
        break;
    case TxtIdent:
        qualifiedName(scan, calc);
        break;
    default:
        calc.setError("A line number or function name");
        return 0;
    }
    calc.binary(OP_OPEN_MODULE);
    return 1;
}
