/*
 * Answers questions about a compiled definition tree held in two flat arrays: nodes of 32-bit
 * words and a pool of zero-terminated texts. A handle is a node's index combined with bits that
 * say whether it may be used as a record, field or value. The accessors first pass the handle
 * through a shared check, which prints a diagnostic and yields null on misuse, so that the caller
 * gets 0 or an empty text instead of a stray read. The free functions at the end look up a field
 * by name and fall back to a default without complaint when it is absent or of another kind.
 */
#include "core/DefTree.h"

#include <cstdio>
#include <cstring>

namespace {

const char EmptyText[] = "";

uint32_t nodeClass(const DefNode& node) {
    return (node.word[0] & DefClassMask) >> DefClassShift;
}

// Each diagnostic names the check that failed by a fixed number; the line is flushed at once so that
// it stays in order with the caller's own output.
void wrongSelection(DefHandle handle, int checkLine) {
    std::printf("Wrong selection  0x%08x in line %d\n", handle, checkLine);
    std::fflush(stdout);
}
void wrongIndex(long index, int checkLine) {
    std::printf("Wrong index      %ld in line %d\n", index, checkLine);
    std::fflush(stdout);
}
void wrongClass(DefHandle handle, int checkLine) {
    std::printf("Wrong type class %ld in line %d\n", static_cast<long>(handle), checkLine);
    std::fflush(stdout);
}
void wrongText(uint32_t offset, int checkLine) {
    std::printf("Wrong text index %ld in line %d\n", static_cast<long>(offset), checkLine);
    std::fflush(stdout);
}

} // namespace

// Handles and text pointers given out earlier are no longer valid after this.
void DefTree::clear() {
    nodes.clear();
    pool.clear();
}

// One matching bit of `bits` is enough, which lets nextChild accept records and fields alike. The
// pointer refers into the node array and holds only while that array is unchanged.
const DefNode* DefTree::checked(DefHandle handle, uint32_t bits, int checkLine) const {
    if ((handle & bits) == 0) {
        wrongSelection(handle, checkLine);
        return nullptr;
    }
    uint32_t index = handle & DefIndexMask;
    if (index >= nodes.size()) {
        wrongIndex(static_cast<long>(index), checkLine);
        return nullptr;
    }
    return &nodes[index];
}

// A `valueClass` of 0 accepts every class; getValueType relies on this to ask for the class
// itself.
const DefNode* DefTree::checkedValue(DefHandle value, int32_t valueClass, int checkLine) const {
    const DefNode* node = checked(value, DefValueBit, checkLine);
    if (!node)
        return nullptr;
    if (valueClass != 0 && nodeClass(*node) != static_cast<uint32_t>(valueClass)) {
        wrongClass(value, checkLine);
        return nullptr;
    }
    return node;
}

const char* DefTree::textAt(uint32_t offset, int checkLine) const {
    if (offset >= pool.size()) {
        wrongIndex(static_cast<long>(offset), checkLine);
        return EmptyText;
    }
    // A text begins at offset 0 or right behind the zero of the one before it. An offset into the
    // middle of a text is reported, but the tail from there is still returned.
    if (offset > 0 && pool[offset - 1] != '\0')
        wrongText(offset, checkLine);
    return pool.data() + offset;
}

DefHandle DefTree::getRoot() const {
    // The root is node 0, so its handle is the record bit alone; 0 is left to mean "none".
    return nodes.empty() ? 0 : DefRecordBit;
}

const char* DefTree::getRecordName(DefHandle record) const {
    const DefNode* node = checked(record, DefRecordBit, __LINE__);
    return node ? textAt(node->word[3], __LINE__) : EmptyText;
}

int32_t DefTree::getRecordIndex(DefHandle record) const {
    const DefNode* node = checked(record, DefRecordBit, __LINE__);
    // For a record, word 4 holds its index; for a value, the same word holds the number or the
    // offset of the text.
    return node ? static_cast<int32_t>(node->word[4]) : 0;
}

int32_t DefTree::getFieldCount(DefHandle record) const {
    const DefNode* node = checked(record, DefRecordBit, __LINE__);
    // The low bits of word 0 hold the number of children, beside the flags and the class.
    return node ? static_cast<int32_t>(node->word[0] & DefIndexMask) : 0;
}

DefHandle DefTree::findField(DefHandle record, const char* name) const {
    const DefNode* node = checked(record, DefRecordBit, __LINE__);
    if (!node || !name)
        return 0;
    uint32_t count = node->word[0] & DefIndexMask;
    if (count == 0)
        return 0;
    // Children are sorted by name and lie side by side; bisect, then step back to the first of the name.
    uint32_t low = node->word[2];
    uint32_t high = low + count; // one past the last
    // Testing the end of the range once here spares the bisection a bounds check on every step.
    if (high > nodes.size()) {
        wrongIndex(static_cast<long>(high), __LINE__);
        return 0;
    }
    const uint32_t first = low;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = std::strcmp(name, textAt(nodes[middle].word[3], __LINE__));
        if (order == 0) {
            // Equal names are recognised by equal pool offsets, without comparing text. With
            // children 10 to 14 named A, B, B, B, C, a search for B hits 12 first and steps back
            // to 11, so that getNextSame can visit all three.
            while (middle > first && nodes[middle - 1].word[3] == nodes[middle].word[3])
                --middle;
            // The flags come from the node itself, so a field that holds its only value in its own
            // node gets a handle usable both as field and as value.
            return middle | (nodes[middle].word[0] & DefFlagMask);
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return 0;
}

DefHandle DefTree::getField(DefHandle record, int32_t i) const {
    const DefNode* node = checked(record, DefRecordBit, __LINE__);
    if (!node)
        return 0;
    uint32_t count = node->word[0] & DefIndexMask;
    // The sign is tested before the cast, as a negative index would otherwise turn into a huge
    // unsigned one.
    if (i < 0 || static_cast<uint32_t>(i) >= count ||
        node->word[2] + static_cast<uint32_t>(i) >= nodes.size()) {
        wrongIndex(i, __LINE__);
        return 0;
    }
    uint32_t index = node->word[2] + static_cast<uint32_t>(i);
    return index | (nodes[index].word[0] & DefFlagMask);
}

// Siblings lie side by side, so the next one is simply the following node unless this one is
// flagged as the last child. With `sameName` the walk ends at the first different name, which is
// complete because the children are sorted.
DefHandle DefTree::nextChild(DefHandle item, bool sameName, int checkLine) const {
    const DefNode* node = checked(item, DefRecordBit | DefFieldBit, checkLine);
    if (!node)
        return 0;
    uint32_t index = item & DefIndexMask;
    // The root is nobody's child, so it has no next.
    if (index == 0 || (node->word[0] & DefLastChild) || index + 1 >= nodes.size())
        return 0;
    const DefNode& next = nodes[index + 1];
    if (sameName && next.word[3] != node->word[3])
        return 0;
    return (index + 1) | (next.word[0] & DefFlagMask);
}

DefHandle DefTree::getNext(DefHandle item) const {
    return nextChild(item, false, __LINE__);
}

DefHandle DefTree::getNextSame(DefHandle item) const {
    return nextChild(item, true, __LINE__);
}

const char* DefTree::getFieldName(DefHandle field) const {
    const DefNode* node = checked(field, DefFieldBit, __LINE__);
    return node ? textAt(node->word[3], __LINE__) : EmptyText;
}

int32_t DefTree::getValueCount(DefHandle field) const {
    const DefNode* node = checked(field, DefFieldBit, __LINE__);
    if (!node)
        return 0;
    // A field with a single value keeps it in its own node, and word 0 then carries the value bit
    // instead of leading to separate value nodes.
    if (node->word[0] & DefValueBit)
        return 1;
    return static_cast<int32_t>(node->word[0] & DefIndexMask);
}

DefHandle DefTree::getValue(DefHandle field, int32_t i) const {
    const DefNode* node = checked(field, DefFieldBit, __LINE__);
    if (!node)
        return 0;
    uint32_t index = field & DefIndexMask;
    if (node->word[0] & DefValueBit) {
        if (i != 0) {
            wrongIndex(i, __LINE__);
            return 0;
        }
        // Same node, now addressed as a value. In the other case the values are separate nodes
        // starting at the index in word 2.
        return index | DefValueBit;
    }
    uint32_t count = node->word[0] & DefIndexMask;
    if (i < 0 || static_cast<uint32_t>(i) >= count ||
        node->word[2] + static_cast<uint32_t>(i) >= nodes.size()) {
        wrongIndex(i, __LINE__);
        return 0;
    }
    return (node->word[2] + static_cast<uint32_t>(i)) | DefValueBit;
}

int32_t DefTree::getLine(DefHandle handle) const {
    // Used while reporting other problems, so it stays silent; it still never reads past the tree.
    uint32_t index = handle & DefIndexMask;
    // No kind bit is tested, so any handle works; note that 0 has index 0 and gives the line of
    // the root, not 0, when the tree is not empty.
    return index < nodes.size() ? static_cast<int32_t>(nodes[index].word[1]) : 0;
}

int32_t DefTree::getValueType(DefHandle value) const {
    const DefNode* node = checkedValue(value, 0, __LINE__);
    return node ? static_cast<int32_t>(nodeClass(*node)) : 0;
}

const char* DefTree::getText(DefHandle value) const {
    const DefNode* node = checkedValue(value, DefClassString, __LINE__);
    return node ? textAt(node->word[4], __LINE__) : EmptyText;
}

const char* DefTree::getIdent(DefHandle value) const {
    const DefNode* node = checkedValue(value, DefClassIdent, __LINE__);
    return node ? textAt(node->word[4], __LINE__) : EmptyText;
}

// Strict about the class: an integer value is reported and read as 0 here, just as getInteger
// refuses a number. defGetNumber and defGetInteger accept either.
int32_t DefTree::getNumber(DefHandle value) const {
    const DefNode* node = checkedValue(value, DefClassNumber, __LINE__);
    return node ? static_cast<int32_t>(node->word[4]) : 0;
}

int32_t DefTree::getInteger(DefHandle value) const {
    const DefNode* node = checkedValue(value, DefClassInteger, __LINE__);
    return node ? static_cast<int32_t>(node->word[4]) : 0;
}

double DefTree::getReal(DefHandle value) const {
    const DefNode* node = checkedValue(value, DefClassReal, __LINE__);
    if (!node)
        return 0.0;
    // The double starts at word 4 and spans more than one 32-bit word; copying the bytes avoids
    // reading it through a pointer of the wrong type or alignment.
    double real = 0.0;
    std::memcpy(&real, &node->word[4], sizeof real);
    return real;
}

namespace {

// The named field when it holds exactly one value of one of the classes, else 0.
DefHandle singleValue(const DefTree& tree, DefHandle record, const char* name, int32_t first,
                      int32_t second) {
    // A handle with both bits is a field holding exactly one value. Testing this first keeps
    // getValueType from printing a diagnostic for a missing field, a record or a list.
    DefHandle field = tree.findField(record, name);
    if (!DefTree::isField(field) || !DefTree::isValue(field))
        return 0;
    int32_t valueClass = tree.getValueType(field);
    return valueClass == first || valueClass == second ? field : 0;
}

} // namespace

const char* defGetText(const DefTree& tree, DefHandle record, const char* name, const char* defaultText) {
    // Only one class is wanted, so it is passed twice; an identifier under this name gives the
    // default, not its text.
    DefHandle value = singleValue(tree, record, name, DefClassString, DefClassString);
    return value ? tree.getText(value) : defaultText;
}

const char* defGetIdent(const DefTree& tree, DefHandle record, const char* name, const char* defaultText) {
    DefHandle value = singleValue(tree, record, name, DefClassIdent, DefClassIdent);
    return value ? tree.getIdent(value) : defaultText;
}

int32_t defGetNumber(const DefTree& tree, DefHandle record, const char* name, int32_t defaultValue) {
    DefHandle value = singleValue(tree, record, name, DefClassNumber, DefClassInteger);
    if (!value)
        return defaultValue;
    // The getter must match the stored class, since the other one would report an error and return
    // 0.
    return tree.getValueType(value) == DefClassNumber ? tree.getNumber(value) : tree.getInteger(value);
}

int32_t defGetInteger(const DefTree& tree, DefHandle record, const char* name, int32_t defaultValue) {
    DefHandle value = singleValue(tree, record, name, DefClassInteger, DefClassNumber);
    if (!value)
        return defaultValue;
    return tree.getValueType(value) == DefClassInteger ? tree.getInteger(value) : tree.getNumber(value);
}
