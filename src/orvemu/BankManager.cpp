/*
 * Maps code addresses onto switchable bank windows and handles breakpoints in them around a run of
 * the target. Areas come from a definition file or from a window typed after "@", and both ways
 * end in defineArea. Once areas exist, planting, restoring and looking up breakpoints all rely on
 * splitAddress to tell which area and bank an address belongs to. beforeGo and afterStop work as a
 * pair through the area images: the first lays out breakpoint records there, the second walks the
 * same records. The first word of an image doubles as the area's current bank, so it is refreshed
 * on definition and after a stop.
 */
#include "orvemu/BankManager.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <strings.h>

#include "KivDb/KivDbContent.h"
#include "KivSym/KivSymBase.h"
#include "core/DefComp.h"
#include "core/KivframeDebug.h"
#include "core/TxtScanFile.h"
#include "interfaces/IOrvEmu.h"
#include "modules/frame/SoftBrk.h"

namespace {

// One set bit here marks an address as banked. Area 0 with bank 0 sets none, so such an address
// looks plain and is split by the window ranges instead.
constexpr std::uint32_t bankedBits = 0xFFF00000;
constexpr std::uint32_t noBank = 255;

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// The keyword at the start of the text, matched in any case and ended by a blank or the end; the text
// behind it with its blanks skipped, or null when the keyword is not there.
const char* afterKeyword(const char* text, const char* keyword) {
    std::size_t length = std::char_traits<char>::length(keyword);
    if (strncasecmp(text, keyword, length) != 0)
        return nullptr;
    // Without this check "define x" would be taken for "def".
    char next = text[length];
    if (next != '\0' && next != ' ' && next != '\t')
        return nullptr;
    return skipBlanks(text + length);
}

// The format may use one or both values; text beyond 95 characters is cut off.
std::string hexText(const char* format, std::uint32_t a, std::uint32_t b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Low byte first, whatever the host's byte order: 0xE010 is stored as 10 E0.
void put16(std::vector<std::uint8_t>& image, std::uint32_t value) {
    image.push_back(static_cast<std::uint8_t>(value));
    image.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The register the resynchronisation steps through a scratch instruction with.
constexpr std::uint32_t resyncRegister = 16;

} // namespace

// Both are defaulted here rather than in the header because the unique_ptr member needs the
// complete DefComp type, which the header only declares.
BankManager::BankManager() = default;
BankManager::~BankManager() = default;

std::uint32_t BankManager::getCurrentBank(std::uint32_t i) const {
    if (i >= getAreaCount())
        return 0;
    // The bank word in the image dates from the last definition or stop, and a running target may
    // switch banks meanwhile, so it is withheld until afterStop.
    return running_ ? unknownBank : areas_[i].currentBank();
}

CpuAddress BankManager::makeBankedAddress(std::uint32_t address, std::uint32_t area,
                                          std::uint32_t bank) const {
    // With a window of 0xE000 to 0xFFFF, the linear address 0x14010 lies 0x6010 past the start;
    // modulo 0x2000 that leaves 0x10, so it folds to 0xE010. Addresses of 16 bits are taken as
    // they are, even outside the window.
    if ((address & 0xFFFF0000) != 0 && area < getAreaCount()) {
        const Area& window = areas_[area];
        address = (address - window.first) % window.size() + window.first;
    }
    // The bank has to fit in 8 bits, or it would spill into the area bits. Area 0, bank 3 and
    // 0xE010 give 0x30E010.
    return {((area << 8) | bank) << 20 | (address & 0xFFFFF), CPU_ADDR_BANKED, CPU_SPACE_CODE};
}

// Each output may be null. The offset is preset to the address itself, so it is filled in even
// when the result is false. Area and bank are left untouched when there are no areas; for an
// address below the window only the area is set, to 0.
bool BankManager::splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                               std::uint32_t* offset) const {
    if (offset != nullptr)
        *offset = address;
    if (areas_.empty())
        return false;
    std::uint32_t foundArea = 0;
    std::uint32_t foundBank = 0;
    std::uint32_t working = address;
    if ((address & bankedBits) != 0) {
        foundArea = address >> 28;
        foundBank = (address >> 20) & 0xFF;
        // An address marked as having no bank counts as area 0, bank 0, and keeps its 20 offset
        // bits.
        if (foundBank == noBank)
            foundArea = foundBank = 0;
    } else {
        bool inside = false;
        // The loop does not stop at a match, so where windows overlap the last area wins. An
        // address inside a window always gets bank 0 below.
        for (std::uint32_t i = 0; i < getAreaCount(); ++i)
            if (address >= areas_[i].first && address <= areas_[i].last) {
                foundArea = i;
                inside = true;
            }
        // When no window holds the address, foundArea is still 0, so addresses above are measured
        // against the first area.
        const Area& window = areas_[foundArea];
        if (!inside && address < window.first) {
            if (area != nullptr)
                *area = 0;
            return false;
        }
        // Linear addresses past the window count on through the banks: for 0xE000 to 0xFFFF,
        // 0x14010 gives 0x6010 / 0x2000 = bank 3 and the in-window address 0xE010.
        foundBank = (address - window.first) / window.size();
        working = (address - window.first) % window.size() + window.first;
    }
    if (area != nullptr)
        *area = foundArea;
    if (bank != nullptr)
        *bank = foundBank;
    if (offset != nullptr) {
        std::uint32_t linear = working & 0xFFFFF;
        // The area of a banked address is just its top four bits and may be past the defined ones;
        // the offset is then the low 20 bits alone.
        if (foundArea < getAreaCount()) {
            const Area& window = areas_[foundArea];
            // This undoes the folding above: bank 3 of a 0x2000 window turns 0xE010 into 0xE010 +
            // 0x6000 = 0x14010, so 0x30E010 and 0x14010 share one linear offset.
            if (window.style == 2 && linear >= window.first)
                linear += window.size() * foundBank;
        }
        *offset = linear;
    }
    return true;
}

std::uint32_t BankManager::readCurrentBank() const {
    if (emulator_ == nullptr)
        return unknownBank;
    // The request and its answer share one buffer, as the module expects.
    std::uint8_t buffer[2] = {0x06, 0x01};
    std::uint16_t size = 2;
    // A failed call and an answer shorter than two bytes both count as an unknown bank. The answer
    // comes low byte first.
    if (emulator_->KivEscape(2, buffer, &size, buffer) != 0 || size < 2)
        return unknownBank;
    return static_cast<std::uint32_t>(buffer[0] | buffer[1] << 8);
}

bool BankManager::symbolAddress(const std::string& name, std::uint32_t& address) const {
    if (symbols_ == nullptr)
        return false;
    int symbol = symbols_->findNameCached(name.c_str());
    KivDbTable* table = symbols_->getTable(kivdb::SYMB);
    return symbol >= 0 && table != nullptr && table->get(symbol, kivdb::symb::address, &address) >= 0;
}

// Fills in the area and seeds its image, without writing anything to the target. The symbols, when
// a structure name is given, and the emulator should be set beforehand; without an emulator the
// current bank starts as unknown.
bool BankManager::defineArea(Area& area, const std::string& name, std::uint32_t index, std::uint32_t first,
                             std::uint32_t last, std::uint32_t brkCount, const std::string& brkStruName,
                             std::string* error) {
    // A window of no addresses, or of all of them, has no size to fold addresses by.
    if (last < first || last - first + 1 == 0) {
        if (error != nullptr)
            *error = "Area " + name + "(#" + std::to_string(index & 0xFFFF) + ") - invalid address range";
        return false;
    }
    area.name = name;
    area.index = index & 0xFFFF;
    area.first = first;
    area.last = last;
    area.structureAddress = 4;
    area.recordAddressSize = 2;
    // Two bytes for the current bank, two for the closing word and six for each record: bank,
    // address and two code bytes. Twenty breakpoints need 124 bytes.
    area.structureCapacity = brkCount * 6 + 4;
    // A real image has at least four bytes, so length 1 can't match one and the first
    // writeStructure call goes through. It also keeps afterStop from finding records before any
    // were laid out.
    area.structureLength = 1;
    area.image.assign(area.structureCapacity, 0);
    area.image[0] = area.image[1] = area.image[2] = area.image[3] = 0xFF;
    if (!brkStruName.empty() && !symbolAddress(brkStruName, area.structureAddress)) {
        if (error != nullptr)
            *error = "Area " + name + "(#" + std::to_string(area.index) + ") - symbol " + brkStruName +
                     " not defined";
        return false;
    }
    std::uint32_t bank = readCurrentBank();
    area.image[0] = static_cast<std::uint8_t>(bank);
    area.image[1] = static_cast<std::uint8_t>(bank >> 8);
    return true;
}

void BankManager::clear() {
    areas_.clear();
    definitionFile_.reset();
}

bool BankManager::defineFromFile(const std::string& fileName, std::string* error, std::ostream& out) {
    out << "Loading bank definitions from " << fileName << " file ...\n";
    // Dropped before anything can fail, so a file that cannot be opened or parsed leaves neither
    // the old tree nor the old areas behind.
    definitionFile_.reset();
    auto fail = [&](const std::string& text) {
        areas_.clear();
        if (error != nullptr)
            *error = text;
        return false;
    };
    // Bank files are the user's own: their keys are read with defaults, with no description to check
    // them against.
    TxtScanFile scan;
    if (scan.open(fileName.c_str()) != TxtReadOk)
        return fail(fileName + " file cannot be opened");
    auto compiled = std::make_unique<DefComp>();
    if (const char* syntax = compiled->Compile(&scan)) {
        char place[64];
        std::snprintf(place, sizeof place, "(%d): (col=%d) ", scan.line, scan.column);
        return fail(fileName + place + " - syntax error: " + syntax);
    }
    // The tree is moved into the member before it is used, as the reference and the handles below
    // depend on it staying alive.
    definitionFile_ = std::move(compiled);
    const DefComp& tree = *definitionFile_;
    const DefHandle root = tree.getRoot();
    // An absent field, a nested record and a field without values all give the fallback. A name
    // may be written as a bare identifier or as text.
    auto textOf = [&tree](DefHandle record, const char* key, const char* fallback) {
        DefHandle field = tree.findField(record, key);
        if (field == 0 || DefTree::isRecord(field) || tree.getValueCount(field) < 1)
            return std::string(fallback);
        DefHandle value = tree.getValue(field, 0);
        const char* text =
            tree.getValueType(value) == DefClassIdent ? tree.getIdent(value) : tree.getText(value);
        return std::string(text != nullptr ? text : fallback);
    };
    auto numberOf = [&tree](DefHandle record, const char* key, std::uint32_t fallback) {
        DefHandle field = tree.findField(record, key);
        if (field == 0 || DefTree::isRecord(field) || tree.getValueCount(field) < 1)
            return fallback;
        DefHandle value = tree.getValue(field, 0);
        return static_cast<std::uint32_t>(
            tree.getValueType(value) == DefClassInteger ? tree.getInteger(value) : tree.getNumber(value));
    };
    syncFlag_ = strcasecmp(textOf(root, "SyncFlag", "off").c_str(), "on") == 0 ? 1 : 0;
    const std::string exitName = textOf(root, "BrkExitName", "brk_bank_exit");
    // Missing symbols end the definition here, whereas a missing exit symbol alone only causes a
    // warning and leaves brkExit_ at 0, which list shows as not defined.
    if (symbols_ == nullptr)
        return fail("No symbols loaded - cannot define banking.");
    brkExit_ = 0;
    if (!symbolAddress(exitName, brkExit_)) {
        brkExit_ = 0;
        out << "  WARNING: Symbol " << exitName << " not defined\n";
    }
    std::vector<DefHandle> records;
    for (DefHandle item = tree.findField(root, "BankArea"); item != 0; item = tree.getNextSame(item))
        if (DefTree::isRecord(item))
            records.push_back(item);
    if (records.empty())
        return fail("No BankArea records defined in " + fileName + " file.");
    // Areas are gathered aside and moved in once every record has been accepted, so a partial set
    // never becomes visible.
    std::vector<Area> defined(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        DefHandle record = records[i];
        std::string areaError;
        // A record with no fields at all still describes a window of 0xE000 to 0xFFFF with room
        // for 20 breakpoints, provided the symbol brk_stru exists.
        if (!defineArea(defined[i], textOf(record, "Name", ""), numberOf(record, "Index", 0),
                        numberOf(record, "StartAddr", 0xE000), numberOf(record, "EndAddr", 0xFFFF),
                        numberOf(record, "BrkCount", 20), textOf(record, "BrkStruName", "brk_stru"),
                        &areaError))
            return fail(areaError);
    }
    areas_ = std::move(defined);
    return true;
}

bool BankManager::loadBankDef(KivSymBase* symbols, std::string* error) {
    // Has to be set before the "def" command below runs, since defineFromFile looks up its symbols
    // through this member.
    symbols_ = symbols;
    // Areas without a definition file were typed in with "@", and they survive a change of
    // symbols. Areas from a file are dropped and read again, because their addresses depend on the
    // symbols.
    if (!definitionFile_ && !areas_.empty())
        return true;
    clear();
    if (symbols == nullptr)
        return true;
    std::string fileName = symbols->getAttributeString("BANKDEF");
    if (fileName.empty())
        return true;
    // The command's listing goes into this local stream and is discarded; only the error text
    // reaches the caller.
    std::ostringstream out;
    std::string commandError;
    if (!execCommand(("def " + fileName).c_str(), &commandError, out, true)) {
        if (error != nullptr)
            *error = commandError;
        areas_.clear();
        return false;
    }
    KIV_LOG(2, "BANKDEF file " + fileName + " loaded.");
    return true;
}

void BankManager::list(std::ostream& out) const {
    if (areas_.empty()) {
        out << "No banks defined.\n";
        return;
    }
    out << "Bank configuration:\n";
    char line[96];
    const bool fromFile = definitionFile_ != nullptr;
    if (fromFile) {
        if (brkExit_ != 0) {
            std::snprintf(line, sizeof line, "  BrkExit  = 0x%04X\n", brkExit_);
            out << line;
        } else {
            out << "  BrkExitName  - NOT DEFINED\n";
        }
        out << (syncFlag_ != 0 ? "  SyncFlag = on\n" : "  SyncFlag = off\n");
    }
    for (std::uint32_t i = 0; i < getAreaCount(); ++i) {
        out << "  BankArea\n";
        if (fromFile) {
            out << "    Name      = " << areas_[i].name << "\n";
            std::snprintf(line, sizeof line, "    Index     = %u\n", areas_[i].index);
            out << line;
        }
        std::uint32_t bank = getCurrentBank(i);
        if (bank < unknownBank)
            std::snprintf(line, sizeof line, "    BankIndex = %u\n", bank);
        else
            std::snprintf(line, sizeof line, "    BankIndex = ??\n");
        out << line;
        std::snprintf(line, sizeof line, "    Range     = 0x%04X .. 0x%04X\n", areas_[i].first,
                      areas_[i].last);
        out << line;
        if (fromFile) {
            std::snprintf(line, sizeof line, "    BrkStru   = 0x%04X\n", areas_[i].structureAddress);
            out << line;
        }
    }
    out << "DONE\n";
}

void BankManager::showBanks(std::ostream& out) const {
    if (areas_.empty()) {
        out << "No banks defined.\n";
        return;
    }
    for (std::uint32_t i = 0; i < getAreaCount(); ++i) {
        if (i > 0)
            out << ' ';
        out << (areas_[i].name.empty() ? "BankIndex=" : "BankIndex(" + areas_[i].name + ")=");
        std::uint32_t bank = getCurrentBank(i);
        if (bank < unknownBank)
            out << bank;
        else
            out << '?';
    }
    out << '\n';
}

// The text is cut at the first semicolon and trimmed before matching, while the error message
// quotes it as it was given. Pointers into the command stay valid because it is not changed after
// that.
bool BankManager::execCommand(const char* text, std::string* error, std::ostream& out, bool execute) {
    const std::string original = text != nullptr ? text : "";
    std::string command = original;
    if (std::size_t comment = command.find(';'); comment != std::string::npos)
        command.resize(comment);
    while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back())))
        command.pop_back();
    const char* at = skipBlanks(command.c_str());
    auto refuse = [&] {
        if (error != nullptr)
            *error = "Unrecognized bank command: " + original;
        return false;
    };

    if (*at == '@') {
        unsigned start = 0, size = 0;
        // Both numbers need the 0x prefix, and the second is a size: "@ 0xE000 0x2000" gives the
        // window 0xE000 to 0xFFFF. A size of 0 passes the syntax check but is refused by
        // defineArea.
        if (std::sscanf(skipBlanks(at + 1), "0x%x 0x%x", &start, &size) != 2)
            return refuse();
        if (!execute)
            return true;
        Area area;
        if (!defineArea(area, "", 0, start, start + size - 1, 1, "", error))
            return false;
        // Reached only when the window was accepted, so a refused one leaves the earlier areas in
        // place. The missing definition file is what marks the new area as typed in for
        // loadBankDef.
        definitionFile_.reset();
        areas_.assign(1, std::move(area));
        return true;
    }
    if (afterKeyword(at, "clear") != nullptr) {
        if (execute)
            areas_.clear();
        return true;
    }
    if (const char* argument = afterKeyword(at, "sync"); argument != nullptr && *argument != '\0') {
        if (execute) {
            if (strcasecmp(argument, "on") == 0)
                syncFlag_ = 1;
            else if (strcasecmp(argument, "off") == 0)
                syncFlag_ = 0;
        }
        return true;
    }
    if (const char* file = afterKeyword(at, "def"); file != nullptr && *file != '\0') {
        if (!execute)
            return true;
        if (!defineFromFile(file, error, out))
            return false;
        list(out);
        return true;
    }
    if (afterKeyword(at, "list") != nullptr) {
        if (execute)
            list(out);
        return true;
    }
    if (*at == '\0') {
        if (execute)
            showBanks(out);
        return true;
    }
    return refuse();
}

// The bank may be written even when the result is false, so callers must not use it then.
bool BankManager::splitsInto(std::uint32_t address, std::uint32_t area, std::uint32_t* bank) const {
    std::uint32_t found = 0;
    return splitAddress(address, &found, bank, nullptr) && found == area;
}

bool BankManager::isBreakpointAt(SoftBrk* table, std::uint32_t address) const {
    if (table == nullptr)
        return false;
    for (std::int32_t i = 0; i < table->getCount(); ++i) {
        const std::uint32_t entry = table->getAddress(i);
        std::uint32_t area = 0, bank = 0;
        if (areas_.empty() || !splitAddress(entry, &area, &bank, nullptr)) {
            if (entry == address)
                return true;
            continue;
        }
        // Only a breakpoint whose bank is switched in is visible: 0x30E010 matches 0xE010 while
        // bank 3 is current and not otherwise. The area is checked first, since a banked address
        // may name one that is not defined.
        if (area < getAreaCount() && bank == areas_[area].currentBank() && (entry & 0xFFFFF) == address)
            return true;
    }
    return false;
}

// The image must not be longer than the area's capacity, because it is copied into the existing
// buffer without growing it. beforeGo ensures this by keeping room for the closing word.
void BankManager::writeStructure(Area& area, const std::vector<std::uint8_t>& image,
                                 std::uint16_t memoryType) {
    const auto length = static_cast<std::uint32_t>(image.size());
    if (length == area.structureLength && std::equal(image.begin(), image.end(), area.image.begin())) {
        KIV_LOG(2, hexText("  Skipping brk_stru write 0x%x[%d bytes]", area.structureAddress, length));
        return;
    }
    std::copy(image.begin(), image.end(), area.image.begin());
    area.structureLength = length;
    if (emulator_ == nullptr)
        return;
    KIV_LOG(2, hexText("  Writing brk_stru 0x%x[%d bytes]", area.structureAddress, length));
    area.structureMemoryType = static_cast<std::uint16_t>(memoryType + 1);
    emulator_->MemWrite(area.structureMemoryType, 0, area.structureAddress, length, area.image.data());
}

void BankManager::beforeGo(SoftBrk* table) {
    running_ = true;
    if (table == nullptr)
        return;
    if (areas_.empty()) {
        table->insertAll();
        return;
    }
    KIV_LOG(2, "BeforeGo called");
    for (std::int32_t i = 0; i < table->getCount(); ++i) {
        std::uint32_t address = table->getAddress(i);
        // A false result means that no bank applies to the address, so the breakpoint is planted
        // whichever banks are selected.
        if (!splitAddress(address, nullptr, nullptr, nullptr)) {
            KIV_LOG(2, hexText("  Applying breakpoint at 0x%x", address));
            table->insert(i);
        }
    }
    const auto codeLength = static_cast<std::size_t>(table->defaultCodeLength());
    for (std::uint32_t k = 0; k < getAreaCount(); ++k) {
        Area& area = areas_[k];
        const std::uint32_t current = area.currentBank();
        // The last record must leave room for the closing word.
        const std::size_t room = area.structureCapacity - 2;
        std::vector<std::uint8_t> image;
        put16(image, current);
        for (std::int32_t i = 0; i < table->getCount(); ++i) {
            const std::uint32_t address = table->getAddress(i);
            std::uint32_t bank = 0;
            if (!splitsInto(address, k, &bank))
                continue;
            const bool selected = bank == current;
            if (selected) {
                KIV_LOG(2, hexText("  Applying AREA breakpoint at 0x%x (0x%x)", address, address & 0xFFFFF));
                // The entry carries its 20-bit address just for the insert. The banked one has to
                // come back, or later splits would no longer find the right area and bank.
                table->setAddress(i, address & 0xFFFFF);
                table->insert(i);
                table->setAddress(i, address);
            }
            // With 124 bytes of capacity, room is 122: the bank word and twenty 6-byte records
            // fill it exactly, and a further record is skipped with a log entry.
            if (image.size() + 4 + codeLength > room) {
                KIV_LOG(0, hexText("  No room in brk_stru for breakpoint at 0x%x (area %d)", address, k));
                continue;
            }
            const std::size_t at = image.size() + 4;
            // Each record is the bank, the low 16 address bits and the saved code bytes. With two
            // code bytes, 0x30E010 becomes 03 00 10 E0 and the two bytes. afterStop steps through
            // the same layout, so both must change together.
            put16(image, bank);
            put16(image, address & 0xFFFF);
            std::uint8_t saved[SoftBrk::BRK_MAX_CODE_LEN] = {};
            if (selected)
                table->getSaved(i, saved);
            else
                for (std::size_t b = 0; b < codeLength && at + b < area.image.size(); ++b)
                    saved[b] = area.image[at + b];
            image.insert(image.end(), saved, saved + codeLength);
        }
        put16(image, 0xFFFF);
        writeStructure(area, image, table->memoryType());
    }
    KIV_LOG(2, "BeforeGo END");
}

void BankManager::afterStop(SoftBrk* table) {
    running_ = false;
    if (table == nullptr || !areas_.empty()) {
        KIV_LOG(2, "AfterStop called");
        for (Area& area : areas_) {
            std::uint32_t bank = unknownBank;
            if (emulator_ != nullptr) {
                area.structureMemoryType = static_cast<std::uint16_t>((table ? table->memoryType() : 0) + 1);
                KIV_LOG(2, hexText("  Reading brk_stru 0x%x[%d bytes]", area.structureAddress,
                                   area.structureLength));
                // The target may have switched banks during the run, so the bank is read anew
                // before the records are matched against it. Without an emulator it becomes
                // unknown.
                bank = readCurrentBank();
            }
            area.image[0] = static_cast<std::uint8_t>(bank);
            area.image[1] = static_cast<std::uint8_t>(bank >> 8);
        }
        // Without a table only the current banks are brought up to date.
        if (table == nullptr)
            return;
    }
    if (areas_.empty()) {
        table->restoreAll();
    } else {
        for (std::int32_t i = 0; i < table->getCount(); ++i) {
            std::uint32_t address = table->getAddress(i);
            if (!splitAddress(address, nullptr, nullptr, nullptr)) {
                KIV_LOG(2, hexText("  Restoring breakpoint at 0x%x", address));
                table->restore(i);
            }
        }
    }
    const auto codeLength = static_cast<std::size_t>(table->defaultCodeLength());
    for (std::uint32_t k = 0; k < getAreaCount(); ++k) {
        Area& area = areas_[k];
        const std::uint32_t current = area.currentBank();
        // Records follow the current-bank word until the closing word.
        for (std::size_t at = 2; at + 4 + codeLength <= area.structureLength; at += 4 + codeLength) {
            const std::uint32_t bank = static_cast<std::uint32_t>(area.image[at] | area.image[at + 1] << 8);
            if (bank == 0xFFFF)
                break;
            // Only code of the bank now switched in can be reached through the window, so records
            // of other banks are passed over.
            if (bank != current)
                continue;
            const std::uint32_t low =
                static_cast<std::uint32_t>(area.image[at + 2] | area.image[at + 3] << 8);
            for (std::int32_t i = 0; i < table->getCount(); ++i) {
                const std::uint32_t address = table->getAddress(i);
                std::uint32_t entryBank = 0;
                if (!splitsInto(address, k, &entryBank) || entryBank != bank || (address & 0xFFFF) != low)
                    continue;
                // The table gets the saved bytes from the record before the restore, and as in
                // beforeGo the entry holds its 20-bit address only while that call runs.
                table->setSaved(i, &area.image[at + 4]);
                KIV_LOG(2, hexText("  Restoring AREA breakpoint at 0x%x (0x%x)", address, address & 0xFFFFF));
                table->setAddress(i, address & 0xFFFFF);
                table->restore(i);
                table->setAddress(i, address);
                break;
            }
        }
    }
    resynchronise(table);
    if (!areas_.empty())
        KIV_LOG(2, "AfterStop END");
}

// Needs a table; afterStop has already returned when there is none. It does nothing for a memory
// type other than 0.
void BankManager::resynchronise(SoftBrk* table) {
    if (table->memoryType() != 0 || emulator_ == nullptr)
        return;
    std::uint32_t original = 0;
    if (emulator_->CpuRegListGet(1, &resyncRegister, &original) != 0)
        return;
    // Keeps the scratch address within 16 bits: 0xFFFA + 10 would pass 0xFFFF, so 0xFFF0 is used.
    const std::uint32_t scratch = original + 10 > 0xFFFF ? original - 10 : original + 10;
    // Register 16 and the bytes under the scratch instruction come back on every path.
    if (emulator_->CpuRegListSet(1, &resyncRegister, &scratch) != 0)
        return;
    std::uint8_t kept[2] = {};
    if (emulator_->MemRead(0, 0, scratch, 2, kept) == 0) {
        static const std::uint8_t scratchInstruction[2] = {0x00, 0x8B};
        if (emulator_->MemWrite(0, 0, scratch, 2, scratchInstruction) == 0) {
            std::uint8_t status = 0;
            emulator_->CpuStep();
            emulator_->CpuStatus(&status);
        }
        emulator_->CpuRegListSet(1, &resyncRegister, &original);
        emulator_->MemWrite(0, 0, scratch, 2, kept);
        return;
    }
    // The read failed, so nothing was written at the scratch address and only the register has to
    // be put back.
    emulator_->CpuRegListSet(1, &resyncRegister, &original);
}
