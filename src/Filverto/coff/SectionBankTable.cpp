/*
 * Turns the overlays of a compiled bank definition into a bank index, page and load address for
 * the matching COFF sections. apply walks the BankArea records, their OverlayCoffTMS record and
 * its Overlay records, and finds a section entry for each overlay by name and page. The area and
 * overlay indices are packed below bit 15, which marks a load address. The first overlay without a
 * matching section ends the work.
 */
#include "Filverto/coff/SectionBankTable.h"

#include "Filverto/ConverterSettings.h"

#include "core/DefTree.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool isNumber(const DefTree& tree, DefHandle value) {
    const int32_t valueClass = tree.getValueType(value);
    return valueClass == DefClassInteger || valueClass == DefClassNumber;
}

int32_t numberOf(const DefTree& tree, DefHandle value) {
    return tree.getValueType(value) == DefClassNumber ? tree.getNumber(value) : tree.getInteger(value);
}

// A name written as an identifier or, for the dotted names an identifier cannot hold, as a string.
const char* nameField(const DefTree& tree, DefHandle record, const char* field) {
    const char* ident = defGetIdent(tree, record, field, nullptr);
    return ident ? ident : defGetText(tree, record, field, "");
}

// The word of a two-valued load address, written as a string or an identifier.
const char* wordOf(const DefTree& tree, DefHandle value) {
    const int32_t valueClass = tree.getValueType(value);
    if (valueClass == DefClassString)
        return tree.getText(value);
    return valueClass == DefClassIdent ? tree.getIdent(value) : nullptr;
}

// Indices wider than their field run into the neighbouring bits; a shift outside the word adds nothing.
uint32_t shifted(int32_t value, int shift) {
    // The shift goes negative when the area and index sizes in the definition add up to more than
    // 15.
    if (shift < 0 || shift > 31)
        return 0;
    return uint32_t(value) << shift;
}

// The first record of a name among a record's children, and its followers of the same name.
template <typename Visit>
void forEachRecord(const DefTree& tree, DefHandle parent, const char* name, Visit visit) {
    for (DefHandle record = tree.findField(parent, name); record && DefTree::isRecord(record);
         record = tree.getNextSame(record))
        visit(record);
}

} // namespace

bool SectionBankTable::apply(const DefTree& definition, const std::string& coffName) {
    const DefHandle root = definition.getRoot();
    // An empty definition changes nothing and counts as success.
    if (!root)
        return true;
    const int32_t areaSize = defGetNumber(definition, root, "BankAreaSize", 3);
    const int32_t indexSize = defGetNumber(definition, root, "BankIndexSize", 8);
    bool found = true;
    forEachRecord(definition, root, "BankArea", [&](DefHandle area) {
        // forEachRecord cannot be stopped from inside, so after a failure the remaining visits
        // return at once.
        if (!found)
            return;
        const std::string areaName = nameField(definition, area, "Name");
        const int32_t areaIndex = defGetNumber(definition, area, "Index", 0);
        const DefHandle overlays = definition.findField(area, "OverlayCoffTMS");
        if (!overlays || !DefTree::isRecord(overlays))
            return;
        forEachRecord(definition, overlays, "Overlay", [&](DefHandle overlay) {
            if (!found)
                return;
            const std::string section = nameField(definition, overlay, "Section");
            int32_t page = defGetNumber(definition, overlay, "Page", -1);
            const int32_t index = defGetNumber(definition, overlay, "Index", 0);
            SectionBankEntry* entry = nullptr;
            // The first match in file order wins, and an overlay without a Page matches a section
            // on any page. The comparison sees pages already replaced by earlier overlays.
            for (SectionBankEntry& candidate : entries_)
                if (section == candidate.name && (page == -1 || page == candidate.page)) {
                    entry = &candidate;
                    break;
                }
            if (!entry) {
                converterSay("OVERLAY IN DEF FILE - AREA %s(%d), SECTION=%s, PAGE=%d, INDEX=%d\n",
                             areaName.c_str(), int(int16_t(areaIndex)), section.c_str(), int(page),
                             int(int16_t(index)));
                converterSay("DOES NOT EXIST IN FILE %s\n", coffName.c_str());
                found = false;
                return;
            }
            bool hasLoadAddress = false;
            uint32_t loadAddress = 0;
            const DefHandle field = definition.findField(overlay, "LoadAddr");
            if (field && DefTree::isField(field)) {
                // LoadAddr holds either a lone number or a word and a number. The word picks page
                // 1 for data and page 0 for code; as the section is already found, this changes
                // only the page stored in its entry.
                const int32_t count = definition.getValueCount(field);
                DefHandle number = 0;
                if (count == 2) {
                    const char* word = wordOf(definition, definition.getValue(field, 0));
                    if (word && strcasecmp(word, "data") == 0)
                        page = 1, number = definition.getValue(field, 1);
                    else if (word && strcasecmp(word, "code") == 0)
                        page = 0, number = definition.getValue(field, 1);
                } else if (count == 1) {
                    number = definition.getValue(field, 0);
                }
                // The handle is still 0 when the value count or the word does not fit. The overlay
                // then keeps its bank index but gets no load address.
                if (number && isNumber(definition, number)) {
                    hasLoadAddress = true;
                    loadAddress = uint32_t(numberOf(definition, number));
                } else {
                    converterSay("Wrong format of LoadAddr record - IGNORING\n");
                }
            }
            // With the default sizes 3 and 8 the area index starts at bit 12 and the overlay index
            // at bit 4. Area 2 with overlay 5 gives 0x2000 | 0x50 = 0x2050, and a load address
            // makes it 0xA050.
            uint32_t bank = shifted(index, 15 - areaSize - indexSize) | shifted(areaIndex, 15 - areaSize);
            if (hasLoadAddress) {
                bank |= 0x8000;
                entry->loadAddress = loadAddress;
            }
            entry->bankIndex = uint16_t(bank);
            // A page of -1 means the overlay named none, so the section keeps its page from the
            // file.
            if (page >= 0)
                entry->page = int16_t(page);
        });
    });
    // Entries changed before a failing overlay stay changed.
    return found;
}

// A section no overlay touched shows whatever its entry held at construction, by default 0xffff
// and 0xFFFFFFFF.
void SectionBankTable::list() const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SectionBankEntry& e = entries_[i];
        std::printf("SECTION %3d: NAME=|%-8s| PAGE=%3d INDEX=0x%04x BANKINDEX=0x%08X\n", int(i), e.name,
                    int(e.page), unsigned(e.bankIndex), unsigned(e.loadAddress));
    }
}
