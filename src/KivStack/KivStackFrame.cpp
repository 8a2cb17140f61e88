/*
 * Finds the function and innermost block at a code address, lists the local variables that live
 * there, and decides whether the stopped program still stands in the same frame. findFunction
 * fills a frame record, and the selected one is kept in current together with framePC and frameSP.
 * Reading locals starts from that record's block and follows parent blocks outward. The list is
 * kept until the block changes or framePC leaves the address range in which the listed locals
 * hold. A frame must be selected before its locals are read, and getNextLocal answers only after
 * readLocals has given a record.
 */
#include "KivStack/KivStackFrame.h"

#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbQuery.h"
#include "KivDb/KivDbTable.h"
#include "KivLo/KivState.h"
#include "KivStack/dwarf/OrvCallStack.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace kivdb;

namespace {

// The kind a TYPE record must have for findFunction to accept its symbol as a function.
constexpr std::uint32_t functionTypeKind = 57;

void log(const char* text) {
    KIV_LOG(2, text);
}

// The innermost block at address into the record; the index stays "none" without one.
void lookUpBlock(KivSymBase& symbols, KivFrameRecord& record, std::uint32_t address) {
    const int block = symbols.getBlockAt(address, record.blockRecord);
    record.block = block >= 0 ? std::uint32_t(block) : KIVDB_NONE;
}

} // namespace

// Only the pointer to the specification text is kept, so the text must outlive this object; a null
// pointer becomes an empty string.
KivStackFrame::KivStackFrame(std::string_view name, const char* stackSpecText)
    : KivServer(name), stackSpec(stackSpecText != nullptr ? stackSpecText : ""),
      stateGate_(std::string(name) + ".state"), symGate_(std::string(name) + ".symGate"),
      targetGate_(std::string(name) + ".target") {
    current.symGate = &symGate_;
}

KivStackFrame::~KivStackFrame() {
    // The gates and the call-stack object still exist here, because members are destroyed only
    // after this body. The ARM and 186 destructors call shutdown as well, so for those it is
    // called a second time.
    shutdown();
}

std::uint32_t KivStackFrame::getStateAge() {
    return 0;
}

std::uint32_t KivStackFrame::refresh() {
    return 0;
}

bool KivStackFrame::getStackFrame(std::int32_t, bool) {
    return false;
}

bool KivStackFrame::hasCallerFrame() {
    // The lock spans the save, the test and the restore, so a thread that holds the selection
    // while reading cannot meet the frameSP2 of the test.
    const auto selection = holdSelection();
    // The existence test of the DWARF way leaves its level's frame value behind; the frame the user
    // selected keeps its own.
    const std::uint32_t selectedSP = frameSP2;
    const bool found = hasStackFrame(1);
    frameSP2 = selectedSP;
    return found;
}

std::uint32_t KivStackFrame::getFramePC() {
    return framePC;
}

std::uint32_t KivStackFrame::getFrameSP() {
    return frameSP;
}

std::uint32_t KivStackFrame::currentFrameWord() {
    // The mutex is recursive, so a caller that already holds the selection may ask for this value.
    const auto selection = holdSelection();
    return getFrameSP();
}

std::uint32_t KivStackFrame::frameBase() {
    const auto selection = holdSelection();
    return getFrameSP();
}

std::uint32_t KivStackFrame::frameWord16() {
    const auto selection = holdSelection();
    // Only the low half is given: a frame value of 0x12345 reads as 0x2345.
    return getFrameSP() & 0xFFFF;
}

int KivStackFrame::findFunction(KivFrameRecord& record, std::uint32_t address) {
    // The flags are cleared first, so that an early return cannot leave an earlier function
    // looking valid. The function columns may still hold the last symbol tried.
    record.valid = record.found = record.nameCached = 0;
    KivKey<KivSymBase> symbols(symGate_);
    if (!symbols)
        return 0;
    KivDbTable* table = symbols->getTable(SYMB);
    KivDbTable* types = symbols->getTable(TYPE);
    if (table == nullptr)
        return 0;
    // The block is the innermost one at the address asked for, not at the label a step back reached:
    // the locals and the frame age follow the blocks that contain the frame's PC.
    const std::uint32_t asked = address;
    // Each step back over a label moves below the label's address, so no lookup takes more steps than
    // there are symbols.
    for (std::uint32_t steps = 0; steps <= table->header.nofRecords; ++steps) {
        // Takes the nearest symbol at or below the address. With a function at 0x100 and a
        // module's label at 0x120, address 0x128 finds the label, goes on from 0x11F and finds the
        // function.
        const int s = table->find(symb::address, address, KIVDB_EQUAL | KIVDB_LESS);
        if (s < 0)
            return 0;
        if (table->get(s, record.function) < 0) {
            log("symbol cannot be read");
            return 0;
        }
        const std::uint32_t type = record.function[symb::type];
        // A label that belongs to no module stands for a function itself and answers 1 without a
        // look at its type.
        if (type == T_LABEL && record.function[symb::module] == KIVDB_NONE) {
            record.valid = record.found = 1;
            lookUpBlock(*symbols, record, asked);
            return 1;
        }
        if (type == T_VOID || type == T_LABEL) {
            // Stepping below address 0 would wrap to 0xFFFFFFFF and find the highest symbol
            // instead.
            if (record.function[symb::address] == 0)
                return 0;
            address = record.function[symb::address] - 1;
            continue;
        }
        // Types below the base have no TYPE record; subtracting the base from them would give a
        // meaningless index.
        if (type < TYPE_RECORD_BASE)
            return 0;
        std::uint32_t typeRecord[type::COLUMNS] = {};
        if (types == nullptr || types->get(int(type - TYPE_RECORD_BASE), typeRecord) < 0) {
            log("type of symbol cannot be read");
            return 0;
        }
        if (typeRecord[type::kind] != functionTypeKind) {
            log("symbol is not a function");
            return 0;
        }
        record.valid = record.found = 1;
        lookUpBlock(*symbols, record, asked);
        // Attributes 0 and 1 give 2 (near return), attribute 2 gives 1 (far return). With any
        // other value valid is cleared, but found and the block stay set.
        switch (typeRecord[type::attributes]) {
        case 0:
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            record.valid = 0;
            log("unknown attributes of symbol");
            return 0;
        }
    }
    return 0;
}

void KivStackFrame::markLocalsForRebuild() {
    // -1 is distinct from 0, which means the list was built and is empty.
    localsCount = -1;
}

// Blocks are visited from the innermost outward, so a name already listed belongs to an inner
// variable that hides this one. A symbol with locations is listed only if one of them covers
// framePC; a symbol without any is listed unchecked.
bool KivStackFrame::listLocal(KivSymBase& symbols, const std::uint32_t* symbol) {
    // Only the first localsCount entries belong to this list; those behind them are left from
    // earlier, longer ones.
    const auto listed = locals.begin() + localsCount;
    if (std::any_of(locals.begin(), listed,
                    [&](const LocalRecord& local) { return local[symb::name] == symbol[symb::name]; }))
        return true;
    const std::uint32_t first = symbol[symb::location];
    const std::int32_t count = std::int32_t(symbol[symb::locationCount]);
    if (count > 0 && first != KIVDB_NONE) {
        KivDbTable* ranges = symbols.getTable(RANG);
        bool covered = false;
        for (std::int32_t i = 0; ranges != nullptr && i < count && !covered; ++i) {
            std::uint32_t range[rang::COLUMNS] = {};
            if (ranges->get(int(first + std::uint32_t(i)), range) < 0)
                continue;
            if (framePC < range[rang::blkbegin] || framePC > range[rang::blkend])
                continue;
            // The window becomes the overlap of the ranges met: a local living at 0x100 to 0x10F
            // and another at 0x104 to 0x120 leave 0x104 to 0x10F.
            localsFrom = std::max(localsFrom, range[rang::blkbegin]);
            localsTo = std::min(localsTo, range[rang::blkend]);
            covered = range[rang::info] == 1 || range[rang::info] == 2;
        }
        if (!covered)
            return true;
    }
    if (std::size_t(localsCount) == locals.size()) {
        // The list grows in steps; a list that cannot grow keeps what it has and takes no more.
        try {
            // The first local makes room for 40 records and the 41st for 80. Growing may move the
            // records, which ends pointers handed out earlier.
            locals.resize(locals.size() + localsGrowth);
        } catch (const std::bad_alloc&) {
            return true;
        }
    }
    std::copy(symbol, symbol + symb::COLUMNS, locals[std::size_t(localsCount)].begin());
    ++localsCount;
    return true;
}

const std::uint32_t* KivStackFrame::rebuildLocals(KivSymBase& symbols) {
    // The window starts as the whole address space and listLocal narrows it, so a list in which no
    // range was met depends on the block alone.
    localsCount = 0;
    localsFrom = 0;
    localsTo = KIVDB_NONE;
    localsBlock = current.block;
    ++localsAge;
    KivDbTable* blocks = symbols.getTable(BLOC);
    KivDbTable* table = symbols.getTable(SYMB);
    std::uint32_t index = current.block;
    // The limit also ends a chain of parents that loops.
    for (int visited = 0; visited < localsBlockLimit && index != KIVDB_NONE && blocks != nullptr; ++visited) {
        std::uint32_t block[bloc::COLUMNS] = {};
        if (blocks->get(int(index), block) < 0) {
            log("block cannot be read");
            break;
        }
        // A block that does not contain framePC adds no locals, but its parent is still followed.
        if (framePC >= block[bloc::blkbegin] && framePC <= block[bloc::blkend] && table != nullptr) {
            KivDbQuery query(table);
            query.setConditions(symb::block, KIVDB_EQUAL, index);
            for (int more = query.first(); more != 0; more = query.next()) {
                std::uint32_t symbol[symb::COLUMNS] = {};
                if (query.getRecord(symbol) < 0) {
                    log("Cannot read found symbol");
                    // Back to -1, so that the next readLocals builds again rather than serving
                    // half a list.
                    localsCount = -1;
                    return nullptr;
                }
                listLocal(symbols, symbol);
            }
        }
        index = block[bloc::parent];
    }
    if (current.block != KIVDB_NONE && blocks != nullptr)
        blocks->get(int(current.block), current.blockRecord);
    // The count stays 0, so later reads answer null without another build while block and window
    // still hold.
    if (localsCount == 0)
        return nullptr;
    localsBuilt = true;
    return locals.front().data();
}

const std::uint32_t* KivStackFrame::readLocals() {
    // Cleared first, so that getNextLocal refuses to go on after any return without a record.
    localsBuilt = false;
    if (current.valid == 0)
        return nullptr;
    KivKey<KivSymBase> symbols(symGate_);
    if (!symbols)
        return nullptr;
    // A list holds for the block it was built in and the addresses where all its locals live: a caller's
    // frame, selected since, lies elsewhere and has locals of its own.
    if (localsCount >= 0 && (current.block != localsBlock || framePC < localsFrom || framePC > localsTo))
        markLocalsForRebuild();
    if (localsCount >= 0) {
        if (localsCount == 0)
            return nullptr;
        localsBuilt = true;
        return locals.front().data();
    }
    return rebuildLocals(*symbols);
}

// The record is recognised by its address, so previous must be the pointer handed out and not a
// copy. The last record and an unknown pointer both give null.
const std::uint32_t* KivStackFrame::getNextLocal(const std::uint32_t* previous) {
    if (!localsBuilt) {
        log("Illegal call to getNextLocal");
        return nullptr;
    }
    if (previous == nullptr)
        return nullptr;
    for (std::int32_t i = 0; i + 1 < localsCount; ++i)
        if (locals[std::size_t(i)].data() == previous)
            return locals[std::size_t(i) + 1].data();
    return nullptr;
}

// Takes the innermost frame's pc and sp and compares them with the frame last selected. The checks
// run from coarse to fine: stack value, block, then the window of the locals.
std::uint32_t KivStackFrame::updateFrameAge(std::uint32_t stateAge, std::uint32_t pc, std::uint32_t sp) {
    // Without access to the state the age stays as it was, although the locals are marked and the
    // function is looked up again.
    const auto renew = [&] {
        log("Rebuilding locals");
        markLocalsForRebuild();
        findFunction(current, pc);
        if (KivKey<KivState> state(stateGate_); state)
            frameAge = state->change(0);
        return frameAge;
    };
    // Nothing to compare with yet, so the state age serves as frame age. findFunction does not
    // touch frameSP, so while that is 0 the second test ends here.
    if (current.block == KIVDB_NONE || frameSP == 0) {
        log("Rebuilding locals");
        markLocalsForRebuild();
        findFunction(current, pc);
        frameAge = stateAge;
        if (current.block == KIVDB_NONE || frameSP == 0) {
            log("updateFrameAge - no LOCALS");
            return frameAge;
        }
    }
    if (frameSP != sp) {
        log("updateFrameAge - BLOCK change (different stack frame)");
        return renew();
    }
    KivKey<KivSymBase> symbols(symGate_);
    if (!symbols)
        return frameAge;
    std::uint32_t record[bloc::COLUMNS] = {};
    const int found = symbols->getBlockAt(pc, record);
    const std::uint32_t block = found >= 0 ? std::uint32_t(found) : KIVDB_NONE;
    if (block != current.block) {
        // Stored before renew, because findFunction sets a block only when it accepts a symbol;
        // without one this block remains.
        current.block = block;
        log("updateFrameAge - BLOCK change (same stack frame)");
        return renew();
    }
    // With a window of 0x104 to 0x10F, a step from 0x106 to 0x10A keeps the age, while one to
    // 0x110 in the same block renews it.
    if (pc >= localsFrom && pc <= localsTo) {
        log("updateFrameAge - SAME BLOCK");
        return frameAge;
    }
    log("updateFrameAge - BLOCK change (different locations)");
    return renew();
}

// The text lies inside the current record, so the pointer shows another name once a different
// frame is selected and named.
const char* KivStackFrame::getName() {
    if (current.valid == 0) {
        log("illegal call to 'getName'");
        return "???";
    }
    if (current.nameCached != 0)
        return current.name;
    std::strcpy(current.name, "???");
    const char* text = nullptr;
    if (KivKey<KivSymBase> symbols(symGate_); symbols)
        text = symbols->getName(current.function[symb::name]);
    if (text != nullptr) {
        // A longer name is cut to what the record holds.
        const std::size_t length = std::min(std::strlen(text), KivFrameRecord::nameSize - 1);
        std::memcpy(current.name, text, length);
        current.name[length] = 0;
    } else {
        log("cannot get name of function");
    }
    current.nameCached = 1;
    return current.name;
}

// The target is told of the object only when it is made; later calls return the same one. It stays
// owned here, so the pointer ends with releaseCallStack.
IOrvCallStack* KivStackFrame::getCallStack(bool create) {
    if (!callStack && create) {
        callStack = std::make_unique<OrvCallStack>();
        if (KivKey<KivStackTarget> target(targetGate_); target)
            target->attachCallStack(*callStack);
    }
    return callStack.get();
}

void KivStackFrame::releaseCallStack() {
    callStack.reset();
}
