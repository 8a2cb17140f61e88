#include "KivCode/KivCodeBankCursor.h"

#include "KivDataSrc/CpuAddress.h"
#include "orvemu/BankManager.h"

namespace {

// Bits 20-30 of a stored address: the area and bank of a banked entry.
constexpr std::uint32_t bankMask = 0x7FF00000;

} // namespace

KivCodeBankCursor::KivCodeBankCursor(KivDbTable* table, int column,
                                     bool (*filter)(KivDbTable*, std::uint32_t))
    : table_(table), iter_(table, column), filter_(filter) {}

bool KivCodeBankCursor::take() {
    value = iter_.value;
    record = iter_.record;
    linear = value;
    bankBits = 0;
    if (filter_ != nullptr && !filter_(table_, record))
        return false;
    if (banks_ == nullptr || banks_->getAreaCount() == 0)
        return true;
    std::uint32_t area = 0, bank = 0, offset = 0;
    if (!banks_->splitAddress(value, &area, &bank, &offset))
        return true;
    bankBits = value & bankMask;
    linear = offset;
    if (bankBits == 0)
        return true;
    // Entries of a bank that is not switched in (or of any bank while the target runs) are passed by.
    for (std::uint32_t i = 0; i < banks_->getAreaCount(); ++i)
        if (banks_->getAreaIndex(i) == area)
            return banks_->getCurrentBank(i) == bank;
    return false;
}

void KivCodeBankCursor::settle(bool forward) {
    while (iter_.valid && !take()) {
        if (forward)
            iter_.next();
        else
            iter_.prev();
    }
    valid = iter_.valid;
    if (!valid) {
        pastEnd_ = forward;
        linear = forward ? 0xFFFFFFFF : 0;
        record = 0;
        bankBits = 0;
    } else {
        pastEnd_ = false;
    }
}

void KivCodeBankCursor::seek(std::uint32_t lin) {
    if (table_ == nullptr) {
        valid = false;
        return;
    }
    iter_.seek(lin);
    settle(false);
}

void KivCodeBankCursor::next() {
    if (table_ == nullptr || (!valid && pastEnd_))
        return;
    iter_.next();
    settle(true);
}

void KivCodeBankCursor::prev() {
    if (table_ == nullptr || (!valid && !pastEnd_))
        return;
    iter_.prev();
    settle(false);
}
