// Reading `Register` records of a definition file into the register-definition manager.

#include "core/KivRegManager.h"

#include "core/DefFieldBits.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Turns one `Register` record into a register with its help, fields and groups. The helpers
// translate the record's words and numbers into definitions, and loadRegister passes these through
// the manager's own adding methods, which keep the name index, chains and ages in step. The
// register has to be added first, because help, fields and groups are attached by its index.
// Absent keys fall back to defaults, and a field whose bits cannot be used is reported and skipped
// without ending the load.
struct Word {
    const char* text;
    std::uint32_t bit;
};

constexpr Word accessWords[] = {{"read", REG_READ},         {"write", REG_WRITE},
                                {"volatile", REG_VOLATILE}, {"ondemand", REG_ONDEMAND},
                                {"fixed0", REG_FIXED0},     {"fixed1", REG_FIXED1}};
constexpr Word dispWords[] = {
    {"float", REG_DISP_FLOAT}, {"bin", REG_DISP_BIN}, {"dec", REG_DISP_DEC}, {"signed", REG_DISP_SIGNED}};
constexpr Word configWords[] = {
    {"init", REG_INIT}, {"nosave", REG_NOSAVE}, {"readsave", REG_READSAVE}, {"restore", REG_RESTORE}};
constexpr Word refreshWords[] = {{"none", REG_REFRESH_NONE},
                                 {"myself", REG_REFRESH_MYSELF},
                                 {"group", REG_REFRESH_GROUP},
                                 {"allreg", REG_REFRESH_ALLREG}};

// The comparison is exact and case-sensitive. An unknown word gives 0, which adds no flag when
// combined with the others.
template <std::size_t N> std::uint32_t bitOf(const Word (&words)[N], const char* word) {
    for (const Word& w : words)
        if (std::strcmp(w.text, word) == 0)
            return w.bit;
    return 0;
}

// A key holding one bare word; a list there counts as absent.
template <std::size_t N>
std::uint32_t singleWordBit(const DefTree& tree, DefHandle record, const char* key, const Word (&words)[N]) {
    // A missing key and one that does not hold a single identifier both arrive as null and set
    // nothing.
    const char* word = defGetIdent(tree, record, key, nullptr);
    return word != nullptr ? bitOf(words, word) : 0;
}

// Without read and without write a register or field is both.
std::uint32_t accessBits(const DefTree& tree, DefHandle record) {
    std::uint32_t bits = 0;
    const DefHandle field = tree.findField(record, "Access");
    // Access may list several words, and their bits are combined; values that are not identifiers
    // are passed over.
    if (field != 0 && DefTree::isField(field))
        for (std::int32_t i = 0, n = tree.getValueCount(field); i < n; ++i) {
            const DefHandle value = tree.getValue(field, i);
            if (tree.getValueType(value) == DefClassIdent)
                bits |= bitOf(accessWords, tree.getIdent(value));
        }
    // Other words do not count as a direction: "volatile" alone gives volatile, read and write,
    // while "read" alone stays read-only.
    if ((bits & (REG_READ | REG_WRITE)) == 0)
        bits |= REG_READ | REG_WRITE;
    return bits;
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Cuts a longer name to REG_NAME_SIZE - 1 characters so that the terminator fits.
void copyName(char (&to)[REG_NAME_SIZE], const std::string& from) {
    const std::size_t length = std::min(from.size(), REG_NAME_SIZE - 1);
    std::memcpy(to, from.data(), length);
    to[length] = 0;
}

// The record's name without the blanks around it, cut to a register name's room, with a blank inside it
// written as '_'; "" when it names nothing.
std::string registerName(const DefTree& tree, DefHandle record) {
    // For example, "  R 1 " becomes "R_1". Trimming comes first, so outer blanks neither turn into
    // '_' nor use up the room; a name of blanks only ends up empty, which loadRegister rejects.
    std::string name = defGetText(tree, record, "Name", "");
    std::size_t first = 0;
    while (first < name.size() && isBlank(name[first]))
        ++first;
    std::size_t end = name.size();
    while (end > first && isBlank(name[end - 1]))
        --end;
    name = name.substr(first, std::min(end - first, REG_NAME_SIZE - 1));
    for (char& c : name)
        if (isBlank(c))
            c = '_';
    return name;
}

// Defaults for absent keys are address 0, 32 bits, initial value 0 and no array. DispType, Config
// and Refresh contribute at most one flag each, while Access can contribute several.
RegDef registerDefinition(const DefTree& tree, DefHandle record, const std::string& name,
                          std::uint32_t space) {
    RegDef def;
    copyName(def.name, name);
    def.address = static_cast<std::uint32_t>(defGetNumber(tree, record, "Addr", 0));
    def.space = static_cast<std::uint8_t>(space);
    def.size = static_cast<std::uint8_t>(defGetNumber(tree, record, "Size", 32));
    def.init = static_cast<std::uint32_t>(defGetNumber(tree, record, "Init", 0));
    def.arraySize = static_cast<std::uint32_t>(defGetNumber(tree, record, "ArraySize", 0));
    def.flags = accessBits(tree, record) | singleWordBit(tree, record, "DispType", dispWords) |
                singleWordBit(tree, record, "Config", configWords) |
                singleWordBit(tree, record, "Refresh", refreshWords);
    return def;
}

// The bits of a `Field` record, as "Bits" ranges or as "Bit0" and "Size"; "" or why they cannot be.
std::string readFieldBits(const DefTree& tree, DefHandle child, std::uint32_t width, RegFieldDef& field) {
    std::string why;
    const char* bits = defGetText(tree, child, "Bits", "");
    // A non-empty Bits text takes precedence, and Bit0 and Size are then not looked at. The parser
    // reports a problem through `why`, which is passed on as the result.
    if (*bits != 0) {
        parseFieldBits(bits, field.ranges, &why, width);
        return why;
    }
    // Kept in 64 bits so that a negative or large number is caught before the narrowing to 8 bits.
    // In a 16-bit register, Bit0 12 with Size 4 fits exactly, while Size 5 would end at 17 and is
    // refused.
    const std::int64_t bit0 = defGetNumber(tree, child, "Bit0", 0);
    const std::int64_t size = defGetNumber(tree, child, "Size", 0);
    if (bit0 < 0 || size < 0)
        why = "Bit0 " + std::to_string(bit0) + " or Size " + std::to_string(size) + " is negative";
    else if (bit0 + size > width)
        why = "Bit0 " + std::to_string(bit0) + " and Size " + std::to_string(size) +
              " reach beyond the register's " + std::to_string(width) + " bits";
    else
        field.ranges[0] = {static_cast<std::uint8_t>(bit0), static_cast<std::uint8_t>(size)};
    return why;
}

} // namespace

int KivRegManager::loadRegister(const DefTree& tree, DefHandle record, std::uint32_t space,
                                const char* defaultGroup, const FieldRefused& refused) {
    const std::string name = registerName(tree, record);
    if (name.empty())
        return -1;
    RegDef def = registerDefinition(tree, record, name, space);
    // Looked up before the new register is added, since the new one may take a lower free index
    // and would then be found in its place.
    const int older = findRegister(def.name);
    const int reg = addRegister(&def);
    if (reg < 0)
        return -1;
    // Removed only once the new one exists, so a failed add leaves the old definition in place.
    // The replacement therefore has a different index, and handles to the older register stop
    // being valid.
    if (older >= 0)
        removeRegister(older);

    const char* help = defGetText(tree, record, "Help", "");
    // A record without help skips the call, which would only raise the age once more.
    if (*help != 0)
        setRegisterHelp(reg, help);
    // Takes the size from the definition just stored, so the fields are checked against the same
    // width that readers of the register see.
    loadFields(tree, record, reg, def.size, refused);
    loadGroups(tree, record, reg, defaultGroup);
    return reg;
}

void KivRegManager::loadFields(const DefTree& tree, DefHandle record, int reg, std::uint8_t size,
                               const FieldRefused& refused) {
    // A field reaches no further than the register's own bits: beyond them every reader of the field
    // would read or write what is not there (or shift out of range past 32).
    const std::uint32_t width = size == 0 || size > 32 ? 32 : size;
    for (DefHandle child = tree.findField(record, "Field"); child != 0; child = tree.getNextSame(child)) {
        // A plain value under the key "Field" describes no bits and is passed over without a
        // report.
        if (!DefTree::isRecord(child))
            continue;
        RegFieldDef field;
        copyName(field.name, defGetText(tree, child, "Name", ""));
        field.access = accessBits(tree, child);
        // The field is added only when there is no reason against it, so refused fields take no
        // number and the accepted ones stay numbered without gaps in record order. The callback
        // may be empty and is tested before the call.
        if (const std::string why = readFieldBits(tree, child, width, field); !why.empty()) {
            if (refused)
                refused(child, why);
            continue;
        }
        const int number = addField(reg, &field);
        const char* fieldHelp = defGetText(tree, child, "Help", "");
        // Help is attached by the number addField returned, so a field that could not be stored
        // has nothing to attach it to.
        if (number >= 0 && *fieldHelp != 0)
            setFieldHelp(reg, number, fieldHelp);
    }
}

void KivRegManager::loadGroups(const DefTree& tree, DefHandle record, int reg, const char* defaultGroup) {
    bool grouped = false;
    for (DefHandle group = tree.findField(record, "Group"); group != 0; group = tree.getNextSame(group)) {
        // Only single string values count as groups; other forms do not stop the default group
        // from being used.
        if (!DefTree::isField(group) || !DefTree::isValue(group) ||
            tree.getValueType(group) != DefClassString)
            continue;
        // Set as soon as a usable value is seen, even if it is an empty string that addGroupName
        // then turns down: the record has stated its groups, so the default no longer applies.
        grouped = true;
        const int index = addGroupName(tree.getText(group));
        if (index >= 0)
            addToGroup(reg, index);
    }
    // A null or empty default leaves the register without a group.
    if (!grouped && defaultGroup != nullptr && *defaultGroup != 0) {
        const int index = addGroupName(defaultGroup);
        if (index >= 0)
            addToGroup(reg, index);
    }
}
