// Writing registers as `Register` records of a definition file, as user register files hold them.

#include "core/KivRegManager.h"

#include <cstdio>
#include <string>

namespace {

// Builds the text of the records in one string and hands it to the output in a single write.
// writeDefinition checks the handle and chooses the registers, writeOne follows a register's field
// and membership chains, and the append helpers add their piece at the end of the string. Memory
// names come from the table filled by setMemoryName, so they have to be set before a register is
// written. Nothing in the manager's tables changes while writing, so ages and the change count
// stay the same.
struct FlagWord {
    std::uint32_t bit;
    const char* text;
};

// Words come out in the order of the list, not of the bits, each with a blank in front, so the
// caller's text must end right after the "=".
void appendWords(std::string& text, std::uint32_t flags, std::initializer_list<FlagWord> words) {
    for (const FlagWord& w : words)
        if ((flags & w.bit) != 0) {
            text += ' ';
            text += w.text;
        }
}

// The key's line with the words of the bits that are set, or nothing when none is.
void appendWordLine(std::string& text, const char* key, std::uint32_t flags,
                    std::initializer_list<FlagWord> words) {
    // The mask limits the test to this key's own bits, as one flags value also carries those of
    // the other keys.
    std::uint32_t any = 0;
    for (const FlagWord& w : words)
        any |= w.bit;
    if ((flags & any) == 0)
        return;
    text += "  ";
    text += key;
    text += " =";
    appendWords(text, flags, words);
    text += ";\n";
}

void appendHex(std::string& text, std::uint32_t value) {
    // The longest result, "0xffffffff", takes 11 bytes with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    text += buffer;
}

// Escapes what would end the string or break the line: a"b is written as "a\"b", and a line break
// becomes the two characters \n.
void appendQuoted(std::string& text, const char* help) {
    text += '"';
    for (const char* p = help; *p != 0; ++p) {
        switch (*p) {
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '"':
        case '\\':
            text += '\\';
            text += *p;
            break;
        default:
            text += *p;
        }
    }
    text += '"';
}

} // namespace

void KivRegManager::setMemoryName(std::uint32_t space, std::string name) {
    // Spaces may be named in any order: naming space 2 first makes three entries, with 0 and 1
    // left empty.
    if (space >= memoryNames_.size())
        memoryNames_.resize(space + 1);
    memoryNames_[space] = std::move(name);
}

// Expects a register in use and does not check it; writeDefinition does so for a single one, and
// the walk from firstRegister yields no others.
void KivRegManager::writeOne(int reg, std::string& text) {
    const Register& r = registers_[reg];
    const RegDef& d = r.def;
    text += "Register {\n  Name = ";
    appendQuoted(text, d.name);
    text += ";\n  Addr = ";
    appendHex(text, d.address);
    text += ";\n  Memory = ";
    // A space past the end of the table was never named and gets the same empty text as an unnamed
    // one inside it.
    appendQuoted(text, d.space < memoryNames_.size() ? memoryNames_[d.space].c_str() : "");
    text += ";\n  Size = " + std::to_string(d.size) + ";\n";
    // Without a word the line would not read back ("Access =;" is no value); a register without one is
    // read as both read and write anyway.
    appendWordLine(
        text, "Access", d.flags,
        {{REG_READ, "read"}, {REG_WRITE, "write"}, {REG_VOLATILE, "volatile"}, {REG_ONDEMAND, "ondemand"}});
    appendWordLine(
        text, "Config", d.flags,
        {{REG_NOSAVE, "nosave"}, {REG_READSAVE, "readsave"}, {REG_RESTORE, "restore"}, {REG_INIT, "init"}});
    appendWordLine(text, "Refresh", d.flags,
                   {{REG_REFRESH_NONE, "none"},
                    {REG_REFRESH_MYSELF, "myself"},
                    {REG_REFRESH_GROUP, "group"},
                    {REG_REFRESH_ALLREG, "allreg"}});
    // The value is written only under its flag, so an init value stored without REG_INIT does not
    // reach the file.
    if ((d.flags & REG_INIT) != 0) {
        text += "  Init = ";
        appendHex(text, d.init);
        text += ";\n";
    }
    // Under the key the reader reads, so a saved file reloads with its display format.
    appendWordLine(text, "DispType", d.flags,
                   {{REG_DISP_DEC, "dec"},
                    {REG_DISP_SIGNED, "signed"},
                    {REG_DISP_BIN, "bin"},
                    {REG_DISP_FLOAT, "float"}});
    if (d.arraySize != 0)
        text += "  ArraySize = " + std::to_string(d.arraySize) + ";\n";
    if (!r.help.empty()) {
        text += "  Help = ";
        appendQuoted(text, r.help.c_str());
        text += ";\n";
    }
    // Follows the chain, so fields appear in the order of their numbers.
    for (int f = r.firstField; f >= 0; f = fields_[f].next) {
        const Field& field = fields_[f];
        text += "  Field { Name = ";
        appendQuoted(text, field.def.name);
        text += "; Bits = \"";
        // A range with count 0 ends the list, so ranges after it are not written.
        for (std::size_t i = 0; i < REG_FIELD_RANGES && field.def.ranges[i].count != 0; ++i) {
            const RegBitRange& range = field.def.ranges[i];
            if (i > 0)
                text += ',';
            const int low = range.first;
            // Ranges are written high bit first: first 4 and count 4 give "7-4", a single bit 0
            // gives "0", and both together give "7-4,0".
            const int high = low + range.count - 1;
            text += range.count == 1 ? std::to_string(low) : std::to_string(high) + "-" + std::to_string(low);
        }
        text += "\";";
        const std::uint32_t fieldWords = REG_READ | REG_WRITE | REG_FIXED0 | REG_FIXED1;
        if ((field.def.access & fieldWords) != 0) {
            text += " Access =";
            appendWords(
                text, field.def.access,
                {{REG_READ, "read"}, {REG_WRITE, "write"}, {REG_FIXED0, "fixed0"}, {REG_FIXED1, "fixed1"}});
            text += ";";
        }
        if (field.help.empty()) {
            text += " }\n";
        } else {
            text += "\n    Help = ";
            appendQuoted(text, field.help.c_str());
            text += ";\n  }\n";
        }
    }
    for (int m = r.firstMembership; m >= 0; m = memberships_[m].next) {
        const int group = memberships_[m].group;
        // addToGroup accepts group numbers without a name behind them; such a membership has no
        // text to write and is left out.
        if (group < 0 || static_cast<std::size_t>(group) >= groups_.size())
            continue;
        text += "  Group = ";
        appendQuoted(text, groups_[group].c_str());
        text += ";\n";
    }
    text += "}\n\n";
}

int KivRegManager::writeDefinition(int reg, IRegTextOutput* out) {
    // -1 stands for the whole table and so is exempt from the handle check.
    if (out == nullptr || (reg != -1 && registerAt(reg) == nullptr))
        return 0;
    std::string text;
    if (reg == -1)
        for (int i = firstRegister(); i >= 0; i = nextRegister(i))
            writeOne(i, text);
    else
        writeOne(reg, text);
    // With -1 and no registers this is a write of length 0, and the call still returns 1.
    out->write(text.data(), static_cast<int>(text.size()));
    return 1;
}
