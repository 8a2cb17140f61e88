/*
 * Compiles the text of a definition file into one flat array of nodes and one pool of texts.
 * Compile reads tokens through next() and descends through parseItem, parseField, parseRecord and
 * parseValue, which link siblings through nextSibling and name texts by number. finalise then
 * turns the numbers into pool offsets, makes the children of each node consecutive and sorts those
 * of the records. Until it has run the nodes still hold text numbers, so the tree must not be read
 * after a failed compile. Each parse method starts with its first token already read and, on
 * success, leaves the scanner on the token behind its construct.
 */
#include "core/DefComp.h"

#include "core/TxtScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t InitialNodes = 32768;
constexpr size_t InitialPool = 32768;
constexpr size_t InitialTexts = 65536;

constexpr const char* NumberTooLarge = "Number does not fit in 32 bits";

// Replaces just the class bits; the kind flags and the count in the same word stay as they are.
void setClass(DefNode& node, uint32_t valueClass) {
    node.word[0] = (node.word[0] & ~DefClassMask) | (valueClass << DefClassShift);
}

// The text numbers in the byte order of their texts.
std::vector<uint32_t> textsInByteOrder(const std::vector<char>& pool,
                                       const std::vector<uint32_t>& textOffsets) {
    std::vector<uint32_t> order(textOffsets.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const char* oldPool = pool.data();
    // Equal texts end up side by side, which is what lets mergeTexts find duplicates by looking at
    // the previous text alone.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(oldPool + textOffsets[a], oldPool + textOffsets[b]) < 0;
    });
    return order;
}

// Each node's text numbers become the offsets of their texts in the new pool.
void rewriteTexts(std::vector<DefNode>& nodes, const char* oldPool, const std::vector<uint32_t>& textOffsets,
                  const std::vector<uint32_t>& textChange, const std::vector<char>& newPool) {
    const size_t count = nodes.size();
    auto rewrite = [&](uint32_t& word, int location) {
        uint32_t oldOffset = textOffsets[word];
        word = textChange[word];
        if (std::strcmp(oldPool + oldOffset, newPool.data() + word) != 0)
            std::printf("ERROR: different text, location = %d, old = %d oldname = |%s| newname = |%s|\n",
                        location, static_cast<int>(oldOffset), oldPool + oldOffset, newPool.data() + word);
    };
    for (size_t i = 0; i < count; ++i) {
        DefNode& node = nodes[i];
        // Records and fields carry a name in word 3; plain value nodes do not, and their word 3
        // must be left alone.
        if (node.word[0] & (DefRecordBit | DefFieldBit))
            rewrite(node.word[3], static_cast<int>(i));
        uint32_t valueClass = (node.word[0] & DefClassMask) >> DefClassShift;
        // A field with a single value has the field bit and the value bit, so both its name and
        // its value are rewritten. In a record word 4 is the index, and the missing value bit
        // keeps it out of here.
        if ((node.word[0] & DefValueBit) && (valueClass == DefClassString || valueClass == DefClassIdent))
            rewrite(node.word[4], static_cast<int>(i));
    }
}

// One copy of every text, in byte order; offsets then compare as the texts do.
void mergeTexts(std::vector<char>& pool, std::vector<uint32_t>& textOffsets, std::vector<DefNode>& nodes) {
    // Texts numbered 0 "", 1 "Name", 2 "Alpha", 3 "Name" are laid out as "", "Alpha", "Name", and
    // textChange becomes 0, 7, 1, 7: "Alpha" starts at 1 and takes 6 bytes with its terminator,
    // and both copies of "Name" share offset 7.
    const std::vector<uint32_t> order = textsInByteOrder(pool, textOffsets);
    const char* oldPool = pool.data();
    std::vector<char> newPool;
    newPool.reserve(pool.size());
    std::vector<uint32_t> textChange(textOffsets.size(), UINT32_MAX);
    const char* previous = nullptr;
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t number = order[k];
        const char* text = oldPool + textOffsets[number];
        if (!previous || std::strcmp(previous, text) != 0) {
            textChange[number] = static_cast<uint32_t>(newPool.size());
            newPool.insert(newPool.end(), text, text + std::strlen(text) + 1);
            previous = text;
        } else {
            // The text before this one in the order is equal and already has its offset, so a run
            // of duplicates hands the same offset along.
            textChange[number] = textChange[order[k - 1]];
        }
    }
    for (size_t i = 0; i < textChange.size(); ++i)
        if (textChange[i] == UINT32_MAX)
            std::printf("ERROR: text_change[%d] not set\n", static_cast<int>(i));
    // Must come before the swap, as the nodes are translated through the old pool and the old
    // offsets.
    rewriteTexts(nodes, oldPool, textOffsets, textChange, newPool);
    pool.swap(newPool);
    std::vector<char>().swap(newPool);
    textOffsets.assign(1, 0);
}

// The nodes numbered so that the children of each node are consecutive: a node's children first, then
// each child's own children in turn.
void numberChildrenTogether(std::vector<DefNode>& nodes, const std::vector<uint32_t>& nextSibling) {
    const size_t count = nodes.size();
    // Index 0 stays 0 for the root, which is why numbering starts at 1.
    std::vector<uint32_t> newIndex(count, 0);
    uint32_t nextNumber = 1;
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        uint32_t parent = pending.back();
        pending.pop_back();
        const size_t firstPending = pending.size();
        // The low bits hold the number of children, and word 2 the first of them; the others are
        // reached through nextSibling. A node with the value bit has no children.
        uint32_t children = (nodes[parent].word[0] & DefValueBit) ? 0 : nodes[parent].word[0] & DefIndexMask;
        for (uint32_t child = nodes[parent].word[2], n = 0; n < children; ++n, child = nextSibling[child]) {
            newIndex[child] = nextNumber++;
            if ((nodes[child].word[0] & (DefRecordBit | DefFieldBit)) &&
                !(nodes[child].word[0] & DefValueBit) && (nodes[child].word[0] & DefIndexMask) != 0)
                pending.push_back(child);
        }
        // The stack is popped from its end, so the new entries are reversed to take the first
        // child first. A root with A { a1, a2 } and B { b1 }, all three leaves, is numbered A 1, B
        // 2, a1 3, a2 4, b1 5.
        std::reverse(pending.begin() + static_cast<long>(firstPending), pending.end());
    }
    std::vector<DefNode> renumbered(count);
    for (size_t i = 0; i < count; ++i) {
        DefNode node = nodes[i];
        bool hasChildren = !(node.word[0] & DefValueBit) && (node.word[0] & DefIndexMask) != 0;
        // The first child's new number is enough from here on, since the others follow it directly
        // and the sibling links are no longer needed.
        node.word[2] = hasChildren ? newIndex[node.word[2]] : 0;
        renumbered[newIndex[i]] = node;
    }
    nodes.swap(renumbered);
}

// The children of each record sorted; a parent always lies before its children, so each record is
// visited at its final place.
void sortChildren(std::vector<DefNode>& nodes, const std::vector<char>& pool) {
    const size_t count = nodes.size();
    std::vector<DefNode> children;
    for (size_t i = 0; i < count; ++i) {
        const DefNode& parent = nodes[i];
        // The values of a field keep the order they were written in, because their position has a
        // meaning, as with the bounds behind a type word.
        if (!(parent.word[0] & DefRecordBit))
            continue;
        uint32_t n = parent.word[0] & DefIndexMask;
        if (n == 0)
            continue;
        auto first = nodes.begin() + parent.word[2];
        children.assign(first, first + n);
        // Names compare by offset, which gives byte order only because mergeTexts laid the pool
        // out sorted. Under one name fields come before records, records go by index and then by
        // line. The index compares unsigned, so a record without one (-1, all bits set) comes
        // last: Port.2, Port, Port.1 become Port.1, Port.2, Port.
        std::stable_sort(children.begin(), children.end(), [](const DefNode& a, const DefNode& b) {
            if (a.word[3] != b.word[3])
                return a.word[3] < b.word[3];
            bool aField = (a.word[0] & DefFieldBit) != 0;
            bool bField = (b.word[0] & DefFieldBit) != 0;
            if (aField != bField)
                return aField;
            if (!aField && a.word[4] != b.word[4])
                return a.word[4] < b.word[4];
            return a.word[1] < b.word[1];
        });
        for (uint32_t k = 0; k < n; ++k) {
            // The mark belongs to the place and not to the node, so it is cleared on every child
            // and set again on the one that is now last.
            children[k].word[0] &= ~DefLastChild;
            if (k + 1 == n)
                children[k].word[0] |= DefLastChild;
            if (k > 0 &&
                std::strcmp(pool.data() + children[k - 1].word[3], pool.data() + children[k].word[3]) > 0)
                std::printf("ERROR: wrong order, location = %d, pname = |%s| tname = |%s|\n",
                            static_cast<int>(parent.word[2] + k), pool.data() + children[k - 1].word[3],
                            pool.data() + children[k].word[3]);
        }
        // Nodes move whole, and word 2 moves with them, so a moved record still finds its own
        // children.
        std::copy(children.begin(), children.end(), first);
    }
}

} // namespace

DefComp::DefComp() {
    nodes.reserve(InitialNodes);
    pool.reserve(InitialPool);
    // Text number 0 is the empty text at offset 0; the root uses it as its name.
    pool.push_back('\0');
    textOffsets.reserve(InitialTexts);
    textOffsets.push_back(0);
}

bool DefComp::fits32(bool negative) const {
    // A value cut to its low 32 bits would be another one: an address past 4 GiB would name one below.
    if (scan->tooLarge)
        return false;
    // number64 is compared as a magnitude without its sign: behind a minus 2147483648 still fits
    // and 2147483649 does not, while otherwise anything up to 4294967295 does.
    return negative ? scan->number64 <= 0x80000000u : scan->number64 <= 0xFFFFFFFFu;
}

// Returns false so that a parser can report and leave in one statement. The line is the one the
// scanner has reached.
bool DefComp::fail(const char* message) {
    std::snprintf(errorBuffer, sizeof errorBuffer, "%d: %s", scan->line, message);
    error = errorBuffer;
    return false;
}

bool DefComp::next() {
    if (scan->GetToken() == TxtError) {
        // The scanner's text is pointed at and not copied, so the caller of Compile has to use the
        // message before the scanner reads on or is destroyed.
        error = scan->text;
        return false;
    }
    return true;
}

bool DefComp::isChar(char c) const {
    return scan->kind == TxtChar && scan->text[0] == c;
}

bool DefComp::newNode(uint32_t flags, uint32_t& index) {
    // A handle carries the node index in 24 bits.
    if (nodes.size() > DefIndexMask)
        throw std::bad_alloc();
    index = static_cast<uint32_t>(nodes.size());
    // The line is that of the current token, so a field gets the line of its "=" and a record that
    // of its "{".
    DefNode node{};
    node.word[0] = flags;
    node.word[1] = static_cast<uint32_t>(scan->line);
    // Adding a node can move the whole array, so callers keep indexes and look the node up again
    // after anything that may add one. nextSibling grows in step, one entry for each node.
    nodes.push_back(node);
    nextSibling.push_back(0);
    return true;
}

// Returns the text's number, not its offset. Names and identifiers are looked up among the
// recently used ones to save pool space; a miss stores another copy, which mergeTexts removes
// later. The text must not lie in the pool itself, since the insertion may move it.
uint32_t DefComp::addText(const char* text, bool remember) {
    if (remember) {
        for (int i = 0; i < recentUsed; ++i) {
            uint32_t number = recent[i];
            if (std::strcmp(pool.data() + textOffsets[number], text) == 0) {
                // Moves the hit to the front: with 5, 3, 8 in the list, finding 8 shifts 5 and 3
                // back by one and gives 8, 5, 3.
                std::move_backward(recent.begin(), recent.begin() + i, recent.begin() + i + 1);
                recent[0] = number;
                return number;
            }
        }
    }
    size_t length = std::strlen(text);
    if (pool.size() + length + 1 > UINT32_MAX)
        throw std::bad_alloc();
    uint32_t offset = static_cast<uint32_t>(pool.size());
    pool.insert(pool.end(), text, text + length + 1);
    uint32_t number = static_cast<uint32_t>(textOffsets.size());
    textOffsets.push_back(offset);
    if (remember) {
        // When the list is full the entry used longest ago is pushed out, so recentUsed cannot
        // pass RecentCount.
        int keep = std::min(recentUsed, RecentCount - 1);
        std::move_backward(recent.begin(), recent.begin() + keep, recent.begin() + keep + 1);
        recent[0] = number;
        recentUsed = keep + 1;
    }
    return number;
}

const char* DefComp::Compile(TxtScan* source) {
    if (!source) {
        std::snprintf(errorBuffer, sizeof errorBuffer, "%s", "Incorrect calling of Compile");
        error = errorBuffer;
        return error;
    }
    scan = source;
    error = nullptr;
    clear();
    pool.push_back('\0');
    textOffsets.assign(1, 0);
    nextSibling.clear();
    // The remembered numbers belong to the previous compile and would name the wrong texts in this
    // one.
    recentUsed = 0;

    try {
        uint32_t root = 0;
        // The root has to be the first node made, as index 0 is taken for the root by the
        // numbering and by DefCheck.
        newNode(DefRecordBit, root);
        if (!next())
            return error;
        uint32_t count = 0;
        uint32_t last = 0;
        while (scan->kind != TxtEnd) {
            uint32_t item = 0;
            if (!parseItem(item, 1))
                return error ? error : "No memory";
            if (count == 0)
                nodes[root].word[2] = item;
            else
                nextSibling[last] = item;
            last = item;
            ++count;
        }
        nodes[root].word[0] |= count;
        nodes[root].word[3] = 0;
        // The same mark that parseItem gives a record without an index.
        nodes[root].word[4] = static_cast<uint32_t>(-1);
        finalise();
    } catch (const std::bad_alloc&) {
        // Running out of memory and passing the node limit both arrive here as bad_alloc and
        // become an ordinary error text.
        std::snprintf(errorBuffer, sizeof errorBuffer, "%s", "No memory");
        error = errorBuffer;
    }
    nextSibling.clear();
    nextSibling.shrink_to_fit();
    return error;
}

bool DefComp::parseItem(uint32_t& item, int depth) {
    if (scan->kind != TxtIdent)
        return fail("Identifier expected");
    // The name is stored before the next token replaces the scanner's text; what follows it
    // decides between a field ("=") and a record ("{", or an index such as ".3" and then "{").
    uint32_t name = addText(scan->text, true);
    if (!next())
        return false;
    if (isChar('='))
        return parseField(name, item);
    int32_t index = -1;
    if (isChar('.')) {
        if (!next())
            return false;
        if (scan->kind != TxtDecimal)
            return fail("Record index expected");
        index = scan->value.number;
        if (!next())
            return false;
    }
    if (!isChar('{'))
        return fail("{ symbol expected");
    // Bounds the recursion through parseRecord, so deeply nested input ends in an error instead of
    // using up the stack. Items of the root are at depth 1, and fields do not count.
    if (depth > MaxDepth)
        return fail("Records nested too deeply");
    if (!parseRecord(name, item, depth))
        return false;
    // Set here because the node does not exist until parseRecord has made it.
    nodes[item].word[4] = static_cast<uint32_t>(index);
    return true;
}

bool DefComp::parseField(uint32_t name, uint32_t& item) {
    newNode(DefFieldBit, item);
    nodes[item].word[3] = name;
    if (!next())
        return false;
    if (isChar(';'))
        return fail("Empty list of values not allowed");
    uint32_t count = 0;
    uint32_t last = 0;
    // Values follow one another without a separator. At the end of the text parseValue fails, so a
    // missing ";" cannot keep the loop running.
    while (!isChar(';')) {
        uint32_t value = 0;
        if (!parseValue(value))
            return false;
        if (count == 0)
            nodes[item].word[2] = value;
        else
            nextSibling[last] = value;
        last = value;
        ++count;
    }
    if (count == 1) {
        // A single value lives in the field itself; it is the last node made.
        const DefNode value = nodes.back();
        nodes.pop_back();
        nextSibling.pop_back();
        DefNode& field = nodes[item];
        field.word[0] |= (value.word[0] & (DefClassMask | DefValueBit));
        field.word[2] = 0;
        field.word[4] = value.word[4];
        field.word[5] = value.word[5];
    } else {
        nodes[item].word[0] |= count;
    }
    return next();
}

bool DefComp::parseRecord(uint32_t name, uint32_t& item, int depth) {
    newNode(DefRecordBit, item);
    nodes[item].word[3] = name;
    if (!next())
        return false;
    uint32_t count = 0;
    uint32_t last = 0;
    // An empty record is allowed and keeps a count of 0. At the end of the text parseItem fails
    // for want of an identifier, which ends the loop when "}" is missing.
    while (!isChar('}')) {
        uint32_t child = 0;
        if (!parseItem(child, depth + 1))
            return false;
        if (count == 0)
            nodes[item].word[2] = child;
        else
            nextSibling[last] = child;
        last = child;
        ++count;
    }
    // The count shares the word with the flags; the node limit in newNode keeps it within the 24
    // index bits.
    nodes[item].word[0] |= count;
    return next();
}

bool DefComp::parseValue(uint32_t& value) {
    newNode(DefValueBit, value);
    DefNode* node = &nodes[value];
    switch (scan->kind) {
    case TxtString: {
        // String values skip the list of recent texts, so they do not push the names out of it.
        uint32_t text = addText(scan->text, false);
        node = &nodes[value];
        setClass(*node, DefClassString);
        node->word[4] = text;
        break;
    }
    case TxtIdent: {
        uint32_t text = addText(scan->text, true);
        node = &nodes[value];
        setClass(*node, DefClassIdent);
        node->word[4] = text;
        break;
    }
    case TxtNumber:
        if (!fits32(false))
            return fail(NumberTooLarge);
        setClass(*node, DefClassNumber);
        node->word[4] = static_cast<uint32_t>(scan->value.number);
        break;
    case TxtDecimal:
        if (!fits32(false))
            return fail(NumberTooLarge);
        setClass(*node, DefClassInteger);
        node->word[4] = static_cast<uint32_t>(scan->value.number);
        break;
    case TxtReal:
        setClass(*node, DefClassReal);
        // A double fills words 4 and 5, which is why parseField copies both when it folds a single
        // value into its field.
        std::memcpy(&node->word[4], &scan->value.real, sizeof(double));
        break;
    case TxtChar:
        if (isChar('@')) {
            // "@name.5": only the number counts; the name is read and dropped.
            if (!next())
                return false;
            if (scan->kind != TxtIdent)
                return fail("Identifier expected");
            if (!next())
                return false;
            if (!isChar('.'))
                return fail(". expected");
            if (!next())
                return false;
            if (scan->kind != TxtDecimal)
                return fail("number expected");
            if (!fits32(false))
                return fail(NumberTooLarge);
            setClass(*node, DefClassInteger);
            node->word[4] = static_cast<uint32_t>(scan->value.number);
            break;
        }
        if (isChar('+') || isChar('-')) {
            // Remembered now, because next() replaces the sign with the number. Only a decimal may
            // follow it.
            bool negative = isChar('-');
            if (!next())
                return false;
            if (scan->kind != TxtDecimal)
                return fail("Number expected");
            if (!fits32(negative))
                return fail(NumberTooLarge);
            uint32_t number = static_cast<uint32_t>(scan->value.number);
            setClass(*node, DefClassInteger);
            // Stored in two's complement: -5 becomes 0xFFFFFFFB, and -2147483648 becomes
            // 0x80000000.
            node->word[4] = negative ? 0u - number : number;
            break;
        }
        return fail("Invalid value");
    default:
        // The end of the text, or anything else where a value belongs.
        return fail("Invalid value");
    }
    return next();
}

// The order matters: sorting compares offsets, which mergeTexts has to put in byte order first,
// and needs the children side by side. The numbering follows nextSibling by the old indexes, so it
// has to run before sorting moves any node.
void DefComp::finalise() {
    mergeTexts(pool, textOffsets, nodes);
    numberChildrenTogether(nodes, nextSibling);
    sortChildren(nodes, pool);
}
