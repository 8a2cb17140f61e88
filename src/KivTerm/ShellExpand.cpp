/*
 * Turns a line as written into the line to run, replacing each "$$" reference with its value.
 * expandLine makes one Expander per call; expand copies text from left to right and hands each
 * reference to reference, which reads the name, has lookup find the value and returns where
 * copying resumes. A name that itself holds "$$" goes back through expand first. An error writes
 * its message where it is found and ends the whole expansion with -1, leaving the destination
 * incomplete.
 */
#include "KivTerm/ShellExpand.h"

#include <cctype>

#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellVarStore.h"

// Counts nested expansions over all threads, so it can exceed the depth of one line; the limit is
// checked against expand's own nesting argument instead.
std::atomic<std::int32_t> shellExpandDepth{0};

namespace {

// Names within names are expanded recursively; a line of nested "$$(" must not exhaust the stack.
constexpr int maxNesting = 32;

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lowers the count on early returns too; a copy would lower it twice for one raise.
struct DepthRaise {
    DepthRaise() { shellExpandDepth.fetch_add(1); }
    ~DepthRaise() { shellExpandDepth.fetch_sub(1); }
    DepthRaise(const DepthRaise&) = delete;
    DepthRaise& operator=(const DepthRaise&) = delete;
};

class Expander {
public:
    Expander(const ShellVarScope& scope, std::ostream* messages) : scope_(scope), messages_(messages) {}

    int expand(std::string_view source, std::string& destination, int nesting) {
        destination.clear();
        const bool outer = nesting == 0;
        if (outer) {
            // LOCAL and GLOBAL need the names themselves, not their values, so these lines pass
            // through unchanged apart from the length check.
            for (std::string_view word : {"local", "global", "inkey", "getkey", "getline"})
                if (matchWord(source, word)) {
                    destination.assign(source);
                    return fits(destination);
                }
        }
        std::size_t i = 0;
        // A comment line keeps even its first character's neighbours unexpanded.
        if (outer && !source.empty() && source[0] != ';')
            destination.push_back(source[i++]);
        while (i < source.size()) {
            const char c = source[i];
            if (c == ';') {
                destination.append(source.substr(i));
                break;
            }
            if (c == '$' && i + 2 < source.size() && source[i + 1] == '$' &&
                (isNameChar(source[i + 2]) || source[i + 2] == '(')) {
                std::string value;
                const std::size_t end = reference(source, i + 2, value, nesting);
                if (end == std::string_view::npos)
                    return -1;
                // The value is not scanned again, so a "$$" inside it stays plain text.
                destination += value;
                i = end;
            } else {
                destination.push_back(c);
                ++i;
            }
            if (fits(destination) < 0)
                return -1;
        }
        return fits(destination);
    }

private:
    // The longest accepted text is shellLineSize - 1 characters, the same limit the executor
    // reports for a line it reads.
    int fits(const std::string& text) {
        if (text.size() < shellLineSize)
            return 1;
        fail("ERROR: Line too long after expansion of shell variables");
        return -1;
    }

    void fail(std::string_view text) {
        if (messages_ != nullptr)
            writeShellError(*messages_, text);
    }

    // Reads the reference whose name starts at from and looks it up; the position after it, or npos.
    std::size_t reference(std::string_view source, std::size_t from, std::string& value, int nesting) {
        std::string name;
        std::size_t i = from;
        if (source[i] == '(') {
            int open = 1;
            for (++i; i < source.size(); ++i) {
                const char c = source[i];
                if (c == '(')
                    ++open;
                else if (c == ')' && --open == 0)
                    break;
                // Inner parentheses stay in the name for the nested expansion, while blanks are
                // dropped: "$$( a b )" names "ab".
                if (!isShellBlank(c))
                    name.push_back(c);
            }
            if (open != 0) {
                fail("ERROR: No matching ) after $$(");
                return std::string_view::npos;
            }
            ++i;
        } else {
            while (i < source.size() && isNameChar(source[i]))
                name.push_back(source[i++]);
        }
        // "$$1" is looked up as "argv1". This comes before nested expansion, so a computed
        // argument number is written "$$(argv$$n)", which gives "argv2" for n = 2.
        if (!name.empty() && isDigit(name[0]))
            name.insert(0, "argv");
        if (name.find("$$") != std::string::npos) {
            // The outer line is level 0, so 32 nested levels pass and the next is refused.
            if (nesting + 1 > maxNesting) {
                fail("ERROR: Shell variable names nested too deeply");
                return std::string_view::npos;
            }
            DepthRaise raise;
            std::string inner;
            if (expand(name, inner, nesting + 1) < 0)
                return std::string_view::npos;
            name = std::move(inner);
        }
        if (!lookup(name, value)) {
            fail("ERROR: Undefined shell variable: $$" + name);
            return std::string_view::npos;
        }
        return i;
    }

    bool lookup(const std::string& name, std::string& value) {
        const std::string full = "$$" + name;
        if (scope_.locals != nullptr && scope_.locals->get(full, value))
            return true;
        if (scope_.globals != nullptr && scope_.globals->get(full, value))
            return true;
        // An empty function must be tested first, since calling it would throw; the executor
        // leaves it empty when no target is connected.
        if (scope_.systemVar && scope_.systemVar(name, value))
            return true;
        // At least one digit must follow: "argv7" without a value is empty, but "argv" or "argvx"
        // is undefined and fails the line.
        if (name.size() > 4 && name.compare(0, 4, "argv") == 0) {
            bool digits = true;
            for (std::size_t k = 4; k < name.size(); ++k)
                digits = digits && isDigit(name[k]);
            if (digits) {
                value.clear();
                return true;
            }
        }
        return false;
    }

    // Held by reference, so the scope must outlive the expander; a temporary passed to expandLine
    // lives until that call returns.
    const ShellVarScope& scope_;
    std::ostream* messages_;
};

} // namespace

int expandLine(const ShellVarScope& scope, std::ostream* messages, std::string_view source,
               std::string& destination) {
    Expander expander(scope, messages);
    return expander.expand(source, destination, 0);
}

// For "$$a1=2" the result is 4. "$$1" counts as a token here, but the "$$(" form does not.
std::size_t isVariableToken(std::string_view text) {
    if (text.size() < 3 || text[0] != '$' || text[1] != '$' || !isNameChar(text[2]))
        return 0;
    std::size_t i = 3;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return i;
}

// A leading digit is refused because expansion reads "$$1" as "$$argv1"; comparing with the full
// size refuses trailing text, as in "$$a-b".
bool isDefinableVariable(std::string_view text) {
    if (text.size() < 3 || text[0] != '$' || text[1] != '$' || isDigit(text[2]))
        return false;
    return isVariableToken(text) == text.size();
}

void writeShellError(std::ostream& out, std::string_view text) {
    out << "\033[4m" << text << "\033[24m\n";
}
