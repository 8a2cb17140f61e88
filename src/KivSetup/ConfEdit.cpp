/*
 * Builds a table of configuration variables from a definition tree, presents the listed ones as
 * editable text rows and writes accepted rows back through a value source. init() fills variables_
 * by way of addVariable() and, for a packed value, addBits(), which adds a Yes/No variable per
 * described bit. loadRows() copies the current values into rows_, editRow() and toggleRow() change
 * just those copies, and accept() hands them to setValue(). Row i and variable i share an index,
 * so listed variables must stay ahead of hidden ones. Set the definition and source before init(),
 * and call init() before loadRows().
 */
#include "ConfEdit.h"

#include "core/DefComp.h"
#include "core/DefManager.h"
#include "interfaces/ConfEdSource.h"
#include "interfaces/IOrvInterface.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace {

const char* const BitRefusal = "Invalid value. \"Yes\" or \"No\" is expected.";
// Descriptor texts of a bit description are kept to this length, as are bit variables' names.
constexpr std::size_t MaxDescriptor = 63;

bool isTextValue(const DefTree& tree, DefHandle value) {
    int32_t type = tree.getValueType(value);
    return type == DefClassString || type == DefClassIdent;
}

// Call it only after isTextValue() has agreed: whatever is not a string is read as a word.
const char* valueText(const DefTree& tree, DefHandle value) {
    return tree.getValueType(value) == DefClassString ? tree.getText(value) : tree.getIdent(value);
}

// The field's single text (a string or a word); false when the record has no such field.
bool fieldText(const DefTree& tree, DefHandle record, const char* name, std::string& text) {
    DefHandle field = tree.findField(record, name);
    if (!field || !DefTree::isField(field) || tree.getValueCount(field) < 1)
        return false;
    DefHandle value = tree.getValue(field, 0);
    // A field whose first value is neither string nor word still counts as present and empties
    // `text`, so a default held there survives only when the field is missing.
    text = isTextValue(tree, value) ? valueText(tree, value) : "";
    return true;
}

// A plain decimal integer; a value written another way reads as 0.
int fieldInteger(const DefTree& tree, DefHandle field) {
    if (!DefTree::isField(field) || tree.getValueCount(field) < 1)
        return 0;
    DefHandle value = tree.getValue(field, 0);
    return tree.getValueType(value) == DefClassInteger ? tree.getInteger(value) : 0;
}

// A number with a radix; a value written another way reads as 0.
std::uint32_t fieldMask(const DefTree& tree, DefHandle field) {
    if (!field || !DefTree::isField(field) || tree.getValueCount(field) < 1)
        return 0;
    DefHandle value = tree.getValue(field, 0);
    return tree.getValueType(value) == DefClassNumber ? static_cast<std::uint32_t>(tree.getNumber(value)) : 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// One element of a byte, word or dword value at `at`; false when none stands there.
bool readElement(std::string_view text, std::size_t& at, int type, bool decimal) {
    std::size_t start = at;
    if (decimal) {
        unsigned long long value = 0;
        while (at < text.size() && isDigit(text[at])) {
            // Growth stops once the value passes 32 bits, so a long run of digits cannot wrap
            // round to a small number that would pass the byte or word limit.
            if (value <= 0xFFFFFFFFull)
                value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        if (at == start)
            return false;
        return type == ConfEdit::Dword || value <= (type == ConfEdit::Byte ? 255u : 65535u);
    }
    // Two hex digits make a byte, four a word and eight a dword; fewer are accepted, so "F" is a
    // whole byte element.
    const std::size_t most = type == ConfEdit::Byte ? 2 : type == ConfEdit::Word ? 4 : 8;
    while (at < text.size() && isHex(text[at]) && at - start < most)
        ++at;
    // A digit beyond the element's width belongs to no element and so refuses the text below.
    return at > start;
}

} // namespace

ConfEdit::ConfEdit(std::string title) : title_(std::move(title)) {}

void ConfEdit::setDefinition(const DefTree* tree, DefHandle record) {
    tree_ = tree;
    record_ = record;
}

// Starts from an empty table each time, so it can be run again after the definition changes. The
// first variable that cannot be added ends the build with false.
bool ConfEdit::init(std::string& error) {
    error.clear();
    variables_.clear();
    rows_.clear();
    changed_ = false;
    result_.clear();
    if (source_ == nullptr || tree_ == nullptr) {
        error = "No DEF file provided for editor.";
        return false;
    }
    DefHandle record = record_ != 0 ? record_ : tree_->getRoot();
    for (DefHandle item = tree_->findField(record, "Variable"); item; item = tree_->getNextSame(item)) {
        if (!DefTree::isRecord(item))
            continue;
        if (!addVariable(item, error)) {
            // The helpers set a message only for faulty bit descriptions; their other refusals,
            // such as a full table, get this general one.
            if (error.empty())
                error = "Error initializing editor.";
            return false;
        }
    }
    // Listed variables first, in description order; the hidden packed values behind them.
    for (std::size_t k = 0; k < variables_.size(); ++k) {
        // A hidden entry trades places with the first listed one behind it. With H hidden, the
        // order H, a, b becomes a, H, b and then a, b, H. loadRows() depends on this, as it stops
        // at the first hidden entry.
        if (variables_[k].level < 1)
            continue;
        for (std::size_t j = k + 1; j < variables_.size(); ++j) {
            if (variables_[j].level == 0) {
                std::swap(variables_[k], variables_[j]);
                break;
            }
        }
    }
    return true;
}

// Turns one "Variable" record into a table entry. Fields that are absent leave the defaults of
// ConfEditVariable, so a record without "Type" describes a string with at most one element.
bool ConfEdit::addVariable(DefHandle record, std::string& error) {
    if (count() >= MaxVariables)
        return false;
    const DefTree& tree = *tree_;
    ConfEditVariable v;
    v.attributes = Read | Write;
    fieldText(tree, record, "Name", v.name);
    fieldText(tree, record, "Help", v.help);
    fieldText(tree, record, "Pattern", v.pattern);
    fieldText(tree, record, "Default", v.defaultText);
    std::string word;
    if (fieldText(tree, record, "Type", word)) {
        // The position in this list is the Type value stored, so the order must match the enum. An
        // unknown word leaves the type at String.
        static const char* const names[] = {"byte", "word", "dword", "string"};
        for (int t = 0; t < 4; ++t)
            if (strcasecmp(word.c_str(), names[t]) == 0)
                v.type = t;
    }
    if (DefHandle field = tree.findField(record, "Attribute"); field && DefTree::isField(field)) {
        // An "Attribute" field replaces the Read and Write default instead of adding to it. Each
        // word's position gives its bit, so "Write" and "Required" together make 2 | 8 = 10.
        v.attributes = 0;
        static const char* const names[] = {"Read", "Write", "Append", "Required"};
        for (int32_t i = 0; i < tree.getValueCount(field); ++i) {
            DefHandle value = tree.getValue(field, i);
            if (!isTextValue(tree, value))
                continue;
            for (int a = 0; a < 4; ++a)
                if (strcasecmp(valueText(tree, value), names[a]) == 0)
                    v.attributes |= static_cast<std::uint16_t>(1u << a);
        }
    }
    // "Size" is either a record with "Min" and "Max" or a single number that fixes both: a size of
    // 4 asks for exactly four elements.
    if (DefHandle size = tree.findField(record, "Size"); size != 0) {
        if (DefTree::isRecord(size)) {
            if (DefHandle min = tree.findField(size, "Min"))
                v.minimumCount = fieldInteger(tree, min);
            if (DefHandle max = tree.findField(size, "Max"))
                v.maximumCount = fieldInteger(tree, max);
        } else {
            v.minimumCount = v.maximumCount = fieldInteger(tree, size);
        }
    }
    // Keeps the range from being empty: "Min" 3 without "Max" would otherwise leave the default
    // maximum of 1 below the minimum.
    v.maximumCount = std::max(v.maximumCount, v.minimumCount);

    DefHandle edit = tree.findField(record, "Edit");
    bool bits = false;
    if (edit != 0 && DefTree::isRecord(edit)) {
        if (fieldText(tree, edit, "Format", word)) {
            if (strcasecmp(word.c_str(), "dec") == 0) {
                v.decimal = true;
            } else if (strcasecmp(word.c_str(), "hex") == 0) {
                v.decimal = false;
            } else if (strcasecmp(word.c_str(), "bitsbydeffile") == 0) {
                v.decimal = false;
                bits = true;
            }
        }
        fieldText(tree, edit, "Separator", v.separator);
        fieldText(tree, edit, "ErrorMsg", v.errorMessage);
    }
    // A variable without Write is refused, which makes init() fail as a whole.
    if ((v.attributes & Write) == 0)
        return false;
    v.inUse = true;
    if (!bits) {
        variables_.push_back(std::move(v));
        return true;
    }
    // The packed value stays in the table because its bits find it there by name, but at this
    // level it gets no row. It is copied in rather than moved, since addBits() still reads `v`
    // while its own additions may reallocate variables_.
    v.level = HiddenLevel;
    variables_.push_back(v);
    return addBits(v, edit, error);
}

// Loads the second definition file, finds the section whose tag matches and appends a Bit variable
// for each bit record in it. `packed` must not refer into variables_, which grows here.
bool ConfEdit::addBits(ConfEditVariable& packed, DefHandle edit, std::string& error) {
    // The "Edit" record supplies the vocabulary of the second file: entry 0 is the file, 1 the
    // section's record name, 2 the field holding its tag and 3 the tag wanted. Entry 4 names the
    // bit records, and 5 to 9 name the fields read from each of them.
    static const char* const names[] = {"DefFile",    "Section", "SectionTag", "SectionTagId", "BitSection",
                                        "BitTagname", "BitName", "BitOffset",  "BitANDMask",   "BitORMask"};
    std::string d[10];
    for (int i = 0; i < 10; ++i) {
        if (!fieldText(*tree_, edit, names[i], d[i]) || d[i].empty()) {
            error = "Cannot find DEF file descriptions for bit@DEFfile variable \"" + packed.name + "\"";
            return false;
        }
        if (d[i].size() > MaxDescriptor)
            d[i].resize(MaxDescriptor);
    }
    const DefManager& manager = manager_ != nullptr ? *manager_ : DefManager::program();
    std::unique_ptr<DefComp> file = manager.load(d[0].c_str(), nullptr);
    // A file that cannot be loaded is no error: the packed value stays hidden and the editor shows
    // no bits for it.
    if (!file)
        return true;
    const DefTree& bitsTree = *file;
    DefHandle section = 0;
    // The first section with the wanted tag wins. Unlike names elsewhere, the tag is compared with
    // case.
    for (DefHandle s = bitsTree.findField(bitsTree.getRoot(), d[1].c_str()); s && !section;
         s = bitsTree.getNextSame(s)) {
        std::string tag;
        if (DefTree::isRecord(s) && fieldText(bitsTree, s, d[2].c_str(), tag) && tag == d[3])
            section = s;
    }
    if (!section)
        return false;
    for (DefHandle b = bitsTree.findField(section, d[4].c_str()); b; b = bitsTree.getNextSame(b)) {
        if (!DefTree::isRecord(b))
            continue;
        std::string tag, help;
        fieldText(bitsTree, b, d[5].c_str(), tag);
        fieldText(bitsTree, b, d[6].c_str(), help);
        DefHandle offsetField = bitsTree.findField(b, d[7].c_str());
        // A missing offset becomes -1 so that the check below refuses it; 0 would pass as a valid
        // byte.
        int offset = offsetField != 0 ? fieldInteger(bitsTree, offsetField) : -1;
        std::uint32_t andMask = fieldMask(bitsTree, bitsTree.findField(b, d[8].c_str()));
        std::uint32_t orMask = fieldMask(bitsTree, bitsTree.findField(b, d[9].c_str()));
        // The offset picks one of four bytes, which keeps the shift below at 24 or less. Both
        // masks must agree because a single bitMask later serves to test, set and clear the bit.
        if (tag.empty() || help.empty() || offset < 0 || offset > 3 || andMask == 0 || orMask != andMask) {
            error = "Invalid description of bit variable \"" + tag + "\"";
            return false;
        }
        if (count() >= MaxVariables)
            return false;
        ConfEditVariable bit;
        bit.name = packed.name + "." + tag;
        if (bit.name.size() > MaxDescriptor)
            bit.name.resize(MaxDescriptor);
        bit.type = Bit;
        // With no default or pattern, a bit whose packed value cannot be read ends up NotSet, and
        // Required then makes accept() refuse it.
        bit.attributes = Read | Write | Required;
        bit.help = help;
        bit.errorMessage = BitRefusal;
        bit.inUse = true;
        // Offset 0 is the least significant byte: mask 0x80 at offset 1 becomes 0x8000.
        bit.bitMask = andMask << (8 * offset);
        bit.parent = packed.name;
        variables_.push_back(std::move(bit));
    }
    return true;
}

int ConfEdit::findByName(const std::string& name) const {
    for (int i = 0; i < count(); ++i)
        if (strcasecmp(variables_[static_cast<std::size_t>(i)].name.c_str(), name.c_str()) == 0)
            return i;
    return -1;
}

bool ConfEdit::readSource(const std::string& name, std::string& text, std::size_t limit) const {
    if (source_ == nullptr)
        return false;
    // A module writes up to its own text size whatever the caller holds; the text is cut afterwards.
    char buffer[ORV_TEXT_BUFFER_SIZE + 1] = {};
    // A return of 0 means the source has no value, which is different from an empty text.
    if (source_->GetValue(name.c_str(), buffer, 0, 0) == 0)
        return false;
    buffer[ORV_TEXT_BUFFER_SIZE] = '\0';
    text = buffer;
    if (text.size() > limit)
        text.resize(limit);
    return true;
}

// Fetches the value afresh from the source on each call; false when the parent is not in the
// table, has no value, or its text does not begin with a hexadecimal number.
bool ConfEdit::readPacked(const ConfEditVariable& bit, unsigned long& value) const {
    int parent = findByName(bit.parent);
    std::string text;
    if (parent < 0 || !readSource(variables_[static_cast<std::size_t>(parent)].name, text, 63))
        return false;
    const char* start = text.c_str();
    char* end = nullptr;
    value = std::strtoul(start, &end, 16);
    return end != start;
}

bool ConfEdit::getValue(int i, std::string& text) const {
    const ConfEditVariable& v = variable(i);
    if (v.type == Bit) {
        unsigned long packed = 0;
        if (!readPacked(v, packed))
            return false;
        // With a packed text of "1C" and mask 0x04, 0x1C & 0x04 is not zero, so the row reads
        // "Yes".
        text = (packed & v.bitMask) != 0 ? "Yes" : "No";
        return true;
    }
    return readSource(v.name, text, MaxValueText);
}

void ConfEdit::setValue(int i, const std::string& text) {
    const ConfEditVariable& v = variable(i);
    if (source_ == nullptr)
        return;
    if (v.type == Bit) {
        unsigned long packed = 0;
        // Without the packed value as it stands, the other bits it holds would be lost.
        if (!readPacked(v, packed))
            return;
        // Just the masked bit changes: "No" for mask 0x04 turns 1C into 18. Any text other than
        // "Yes" clears the bit, so callers pass the normalised words that editRow() and
        // toggleRow() store.
        unsigned long updated =
            strcasecmp(text.c_str(), "Yes") == 0 ? packed | v.bitMask : packed & ~v.bitMask;
        if (updated == packed)
            return;
        char hex[24];
        std::snprintf(hex, sizeof hex, "%lx", updated);
        // The write goes to the parent under its own name, with Bit as the type. The lookup cannot
        // fail here, because readPacked() has just found the same parent.
        source_->SetValue(Bit, 1, variables_[static_cast<std::size_t>(findByName(v.parent))].name.c_str(),
                          hex, 0, 0);
        return;
    }
    std::string current;
    // An unchanged value is not written again, so accept() can pass every set row without causing
    // needless writes.
    if (readSource(v.name, current, MaxValueText) && current == text)
        return;
    source_->SetValue(v.type, v.maximumCount, v.name.c_str(), text.c_str(), 0, 0);
}

// Numbers are read as a list of elements. For two hex words separated by a blank, "12 34" reads
// 12, skips the blank, reads 34 and ends at the end of the text, so it is accepted.
bool ConfEdit::checkValue(int i, std::string_view text) const {
    if (i < 0 || i >= count())
        return false;
    const ConfEditVariable& v = variable(i);
    if (v.type == String)
        return true;
    if (v.type == Bit) {
        // A string_view need not end in a null character, so the comparison is bounded by its
        // size. Requiring equal lengths first keeps "ye" from matching the start of "yes".
        for (const char* word : {"y", "yes", "n", "no"})
            if (text.size() == std::char_traits<char>::length(word) &&
                strncasecmp(text.data(), word, text.size()) == 0)
                return true;
        return false;
    }
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    int elements = 0;
    while (at < text.size()) {
        if (elements >= v.maximumCount || !readElement(text, at, v.type, v.decimal))
            return false;
        if (++elements == v.maximumCount)
            break;
        // Below the maximum an element must be followed by the separator, once or more, then blanks.
        const std::string& sep = v.separator;
        if (sep.empty() || text.substr(at, sep.size()) != sep)
            return false;
        while (text.substr(at, sep.size()) == sep)
            at += sep.size();
        while (at < text.size() && isBlank(text[at]))
            ++at;
    }
    // Text left over after the last permitted element refuses the whole value, even a trailing
    // blank. An empty text passes only when the minimum is 0.
    return at == text.size() && elements >= v.minimumCount;
}

// The fixed text serves an index outside the table; otherwise the message is the one from
// "ErrorMsg" or, for a bit, the Yes or No text.
std::string ConfEdit::refusalMessage(int i) const {
    return i >= 0 && i < count() ? variable(i).errorMessage : "Incorrect value";
}

void ConfEdit::loadRows() {
    rows_.clear();
    changed_ = false;
    for (int i = 0; i < count(); ++i) {
        ConfEditVariable& v = variables_[static_cast<std::size_t>(i)];
        if (v.level >= HiddenLevel)
            break;
        std::string text;
        // The row takes the source's value, else the default, else the pattern. A default counts
        // as a value and is written on accept(), while NotSet marks a row that has none.
        if (!getValue(i, text) || text.empty()) {
            text = v.defaultText;
            if (text.empty()) {
                text = v.pattern;
                v.state = NotSet;
            }
        }
        rows_.push_back(text);
    }
}

bool ConfEdit::canEdit(int row) const {
    if (row < 0 || row >= rowCount())
        return false;
    const ConfEditVariable& v = variable(row);
    return v.inUse && (v.attributes & Write) != 0;
}

bool ConfEdit::isBitRow(int row) const {
    return row >= 0 && row < rowCount() && variable(row).type == Bit;
}

// Stores the text without calling checkValue(), so the caller checks it first. Nothing reaches the
// source before accept().
bool ConfEdit::editRow(int row, const std::string& text) {
    if (!canEdit(row) || text == rows_[static_cast<std::size_t>(row)])
        return false;
    // A bit row holds exactly "Yes" or "No", so a typed "y" becomes "Yes" and the later comparison
    // in setValue() works.
    if (isBitRow(row))
        rows_[static_cast<std::size_t>(row)] =
            !text.empty() && (text[0] == 'y' || text[0] == 'Y') ? "Yes" : "No";
    else
        rows_[static_cast<std::size_t>(row)] = text;
    variables_[static_cast<std::size_t>(row)].state = Changed;
    changed_ = true;
    return true;
}

void ConfEdit::toggleRow(int row) {
    if (!isBitRow(row))
        return;
    std::string& text = rows_[static_cast<std::size_t>(row)];
    // An empty row, as left by an unreadable bit, turns into "Yes".
    text = !text.empty() && text[0] == 'Y' ? "No" : "Yes";
    variables_[static_cast<std::size_t>(row)].state = Changed;
    changed_ = true;
}

bool ConfEdit::accept(std::string& message) {
    message.clear();
    // All rows are checked before the first write, so a missing value leaves the source as it was.
    for (int row = 0; row < rowCount(); ++row) {
        const ConfEditVariable& v = variable(row);
        if ((v.attributes & Required) != 0 &&
            (v.state == NotSet || rows_[static_cast<std::size_t>(row)].empty())) {
            message = "Required configuration parameter \"" + v.name + "\" is not set.";
            return false;
        }
    }
    result_.clear();
    for (int row = 0; row < rowCount(); ++row)
        result_ += variable(row).name + " = " + rows_[static_cast<std::size_t>(row)] + "\n";
    for (int row = 0; row < rowCount(); ++row) {
        // A row still showing its pattern holds no value: the pattern only shows what one looks like.
        if (variable(row).state != NotSet)
            setValue(row, rows_[static_cast<std::size_t>(row)]);
    }
    // With the rows gone, canEdit() and isBitRow() refuse every index until loadRows() runs again;
    // resultText() stays available.
    rows_.clear();
    return true;
}
