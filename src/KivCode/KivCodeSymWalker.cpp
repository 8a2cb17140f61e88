/*
 * Merges two table cursors, the program counter and the window's reference list into one ordered
 * walk over addresses. seek, next and prev first move the cursors relative to the old position;
 * pick then takes the nearest candidate and combines the kinds of the sources that share it, and
 * fill resolves records and the full address. The cursors carry their place from move to move,
 * while the program counter and the references are read anew in each pick.
 */
#include "KivCode/KivCodeSymWalker.h"

#include <algorithm>

#include "KivLo/KivLoCpu.h"
#include "KivSym/KivSymBase.h"
#include "orvemu/BankManager.h"

namespace {

// Labels are the static symbols; locals and parameters carry frame offsets, not code addresses.
bool isLabel(KivDbTable* table, std::uint32_t record) {
    std::uint32_t storageClass = 0;
    return table->get(static_cast<int>(record), kivdb::symb::storageClass, &storageClass) >= 0 &&
           storageClass == kivdb::SC_STATIC;
}

// The type-and-space column packs two halves, the type in the low 16 bits and the space in the
// high 16: 0x00020001 gives type 1 and space 2. A missing table or a failed read gives
// emptyAddress.
CpuAddress recordAddress(KivDbTable* table, std::uint32_t record, int valueColumn, int typeSpaceColumn) {
    std::uint32_t value = 0, typeSpace = 0;
    if (table == nullptr || table->get(static_cast<int>(record), valueColumn, &value) < 0 ||
        table->get(static_cast<int>(record), typeSpaceColumn, &typeSpace) < 0)
        return KivCodeSymWalker::emptyAddress;
    return {value, static_cast<std::uint16_t>(typeSpace & 0xFFFF),
            static_cast<std::uint16_t>(typeSpace >> 16)};
}

} // namespace

void KivCodeSymWalker::setBankManager(BankManager* banks) {
    bankManager_ = banks;
    lineCursor_.setBankManager(banks);
    labelCursor_.setBankManager(banks);
}

void KivCodeSymWalker::rebind(KivSymBase* symbols, KivLoCpu* cpu, const std::uint32_t* referenceCount,
                              const CpuAddress* references) {
    symServer_ = symbols;
    cpuServer_ = cpu;
    referenceCount_ = referenceCount;
    references_ = references;
    if (symbols != nullptr) {
        lineCursor_ = KivCodeBankCursor(symbols->getTable(kivdb::LINE), kivdb::line::address);
        labelCursor_ = KivCodeBankCursor(symbols->getTable(kivdb::SYMB), kivdb::symb::address, isLabel);
    } else {
        lineCursor_ = KivCodeBankCursor();
        labelCursor_ = KivCodeBankCursor();
    }
    // The cursors were just replaced, so the manager is handed to them again, and before the seek,
    // which must already pass by entries of banks not switched in.
    lineCursor_.setBankManager(bankManager_);
    labelCursor_.setBankManager(bankManager_);
    seek(position);
}

std::uint32_t KivCodeSymWalker::referenceLinear(const CpuAddress& at) const {
    switch (at.type) {
    case CPU_ADDR_SEGMENTED:
        // The segment is the high half of the value, and the mask removes the offset digit the
        // shift leaves behind: 0x12345678 gives 0x12340 + 0x5678 = 0x179B8. The sum is not wrapped
        // at 20 bits.
        return ((at.value >> 12) & 0xFFFF0) + (at.value & 0xFFFF);
    case CPU_ADDR_BANKED: {
        std::uint32_t area = 0, bank = 0, offset = 0;
        // Bit 31 is cleared before the split. Without a manager, or when the split fails, the low
        // 20 bits of the whole value stand in for the offset.
        if (bankManager_ != nullptr &&
            bankManager_->splitAddress(at.value & 0x7FFFFFFF, &area, &bank, &offset))
            return offset & 0xFFFFF;
        return at.value & 0xFFFFF;
    }
    default:
        return at.value;
    }
}

bool KivCodeSymWalker::pcLinear(std::uint32_t& pc) const {
    return cpuServer_ != nullptr && cpuServer_->getPcLinear(pc);
}

void KivCodeSymWalker::pick(Direction direction, std::uint32_t p) {
    // The candidate of each source: at or below p for a seek, the nearest above or below it for a move.
    auto qualifies = [direction, p](std::uint32_t at) {
        return direction == Seek ? at <= p : direction == Forward ? at > p : at < p;
    };
    auto better = [direction](std::uint32_t at, std::uint32_t best) {
        return direction == Forward ? at < best : at > best;
    };
    std::uint32_t pc = 0;
    const bool hasPc = pcLinear(pc);
    const std::uint32_t count = referenceCount_ != nullptr ? *referenceCount_ : 0;
    bool found = false;
    std::uint32_t best = 0;
    // An equal address does not replace the best, so this pass settles only the position. The
    // kinds are gathered afterwards, because several sources may meet at one address.
    auto offer = [&](bool valid, std::uint32_t at) {
        if (valid && qualifies(at) && (!found || better(at, best))) {
            best = at;
            found = true;
        }
    };
    offer(lineCursor_.valid, lineCursor_.linear);
    offer(labelCursor_.valid, labelCursor_.linear);
    offer(hasPc, pc);
    for (std::uint32_t i = 0; i < count; ++i)
        offer(true, referenceLinear(references_[i]));

    kind = 0;
    // Kind 0 at the end of the address space marks a walk that ran out. next and prev test for
    // this pair and then stay where they are, but a move the other way still works.
    position = direction == Forward ? 0xFFFFFFFF : 0;
    if (found) {
        position = best;
        if (lineCursor_.valid && lineCursor_.linear == best)
            kind |= Line;
        if (labelCursor_.valid && labelCursor_.linear == best)
            kind |= Label;
        if (hasPc && pc == best)
            kind |= Pc;
        for (std::uint32_t i = 0; i < count; ++i)
            if (referenceLinear(references_[i]) == best)
                kind |= Reference;
    }
    fill();
}

void KivCodeSymWalker::seek(std::uint32_t lin) {
    lineCursor_.seek(lin);
    labelCursor_.seek(lin);
    pick(Seek, lin);
}

void KivCodeSymWalker::next() {
    const std::uint32_t p = position;
    if (kind == 0 && p == 0xFFFFFFFF)
        return;
    // A cursor that has no entry, as after a walk the other way, gets one step to come back in.
    // The loop is needed because a cursor can lag behind a position taken from another source:
    // with p 0x120 from the program counter, an entry at 0x100 is passed by.
    for (KivCodeBankCursor* cursor : {&lineCursor_, &labelCursor_}) {
        if (!cursor->valid)
            cursor->next();
        while (cursor->valid && cursor->linear <= p)
            cursor->next();
    }
    pick(Forward, p);
}

void KivCodeSymWalker::prev() {
    const std::uint32_t p = position;
    if (kind == 0 && p == 0)
        return;
    for (KivCodeBankCursor* cursor : {&lineCursor_, &labelCursor_}) {
        if (!cursor->valid)
            cursor->prev();
        while (cursor->valid && cursor->linear >= p)
            cursor->prev();
    }
    pick(Backward, p);
}

std::int32_t KivCodeSymWalker::chooseLabel() const {
    KivDbTable* table = symServer_ != nullptr ? symServer_->getTable(kivdb::SYMB) : nullptr;
    if (table == nullptr)
        return -1;
    auto typeOf = [table](std::uint32_t record) {
        std::uint32_t type = 0;
        table->get(static_cast<int>(record), kivdb::symb::type, &type);
        return type;
    };
    if (typeOf(labelCursor_.record) != kivdb::T_LABEL)
        return static_cast<std::int32_t>(labelCursor_.record);
    // A function or variable of the address names it better than a bare label: look at the other
    // symbols of the address, below the cursor first.
    for (bool forward : {false, true}) {
        // The search runs on a copy, so that labelCursor_ keeps the place from which the walk goes
        // on.
        KivCodeBankCursor other = labelCursor_;
        for (;;) {
            if (forward)
                other.next();
            else
                other.prev();
            if (!other.valid || other.linear != labelCursor_.linear)
                break;
            if (typeOf(other.record) != kivdb::T_LABEL)
                return static_cast<std::int32_t>(other.record);
        }
    }
    // All are labels: the last of them.
    KivCodeBankCursor last = labelCursor_;
    std::uint32_t record = last.record;
    // Going to the last record makes the result independent of which record of this address the
    // cursor stands on.
    for (last.next(); last.valid && last.linear == labelCursor_.linear; last.next())
        record = last.record;
    return static_cast<std::int32_t>(record);
}

void KivCodeSymWalker::fill() {
    labelRecord = -1;
    lineRecord = -1;
    address = emptyAddress;
    if ((kind & Label) != 0) {
        labelRecord = chooseLabel();
        if (labelRecord >= 0)
            address =
                recordAddress(symServer_->getTable(kivdb::SYMB), static_cast<std::uint32_t>(labelRecord),
                              kivdb::symb::cpuValue, kivdb::symb::cpuTypeSpace);
    }
    if ((kind & Line) != 0) {
        lineRecord = static_cast<std::int32_t>(lineCursor_.record);
        // The line record is kept beside a label, but it gives the address only when no label
        // record was chosen.
        if (labelRecord < 0)
            address = recordAddress(symServer_->getTable(kivdb::LINE), lineCursor_.record,
                                    kivdb::line::cpuValue, kivdb::line::cpuTypeSpace);
    } else if ((kind & Label) == 0 && (kind & Pc) != 0) {
        CpuAddress pc;
        if (cpuServer_ != nullptr && cpuServer_->getPc(pc))
            address = pc;
    } else if ((kind & (Label | Pc)) == 0 && (kind & Reference) != 0) {
        const std::uint32_t count = referenceCount_ != nullptr ? *referenceCount_ : 0;
        // The loop does not stop at a match, so of several references with this linear value the
        // last one gives the address.
        for (std::uint32_t i = 0; i < count; ++i)
            if (referenceLinear(references_[i]) == position)
                address = references_[i];
    }
}
