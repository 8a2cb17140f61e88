/*
 * Walks an index whose keys are bank bits joined to a linear address, and gives the entries back
 * in linear order for the banks selected now. stretchAt cuts the linear range into bank windows
 * and the gaps between them; lastAtOrBelow and firstAtOrAbove search stretch by stretch until the
 * filter accepts an entry. take then copies the iterator's entry and its stretch into the cursor,
 * from where next and prev go on. A failed search ends in becomeInvalid, which records at which
 * end the cursor stands.
 */
#include "KivCode/KivCodeBankCursor.h"

#include <algorithm>

#include "orvemu/BankManager.h"

namespace {

// Bits 20-30 of a stored address: the area and bank of a banked entry.
constexpr std::uint32_t bankMask = 0x7FF00000;
// A banked entry keeps 20 bits of offset, which bound the linear addresses of a target with banks.
constexpr std::uint32_t offsetTop = 0xFFFFF;

} // namespace

KivCodeBankCursor::KivCodeBankCursor(KivDbTable* table, int column,
                                     bool (*filter)(KivDbTable*, std::uint32_t))
    : table_(table), iter_(table, column), filter_(filter) {}

bool KivCodeBankCursor::hasAreas() const {
    return banks_ != nullptr && banks_->getAreaCount() != 0;
}

std::uint32_t KivCodeBankCursor::top() const {
    return hasAreas() ? offsetTop : 0xFFFFFFFF;
}

// Starts from the widest gap and narrows it by the windows below and above lin, unless a window
// holds lin, which ends the search. With windows 0x4000-0x7FFF and 0xC000-0xFFFF, lin 0x9000 gives
// the gap 0x8000-0xBFFF with bits 0. The callers keep lin at or below top().
KivCodeBankCursor::Stretch KivCodeBankCursor::stretchAt(std::uint32_t lin) const {
    Stretch stretch;
    if (!hasAreas())
        return stretch;
    stretch.high = offsetTop;
    for (std::uint32_t i = 0; i < banks_->getAreaCount(); ++i) {
        const std::uint32_t start = banks_->getAreaStart(i);
        const std::uint32_t end = std::min(banks_->getAreaEnd(i), offsetTop);
        // Clipping leaves a window that starts above offsetTop with no addresses at all.
        if (start > end)
            continue;
        if (lin >= start && lin <= end) {
            const std::uint32_t bank = banks_->getCurrentBank(i);
            stretch = {start, end, 0, bank >= BankManager::unknownBank};
            if (!stretch.hidden)
                stretch.bits = banks_->makeBankedAddress(start, i, bank).value & bankMask;
            return stretch;
        }
        if (end < lin)
            stretch.low = std::max(stretch.low, end + 1);
        else
            stretch.high = std::min(stretch.high, start - 1);
    }
    return stretch;
}

bool KivCodeBankCursor::accepted() const {
    return filter_ == nullptr || filter_(table_, iter_.record);
}

void KivCodeBankCursor::take(const Stretch& stretch) {
    stretch_ = stretch;
    valid = true;
    pastEnd_ = false;
    value = iter_.value;
    record = iter_.record;
    bankBits = stretch.bits;
    linear = value & ~stretch.bits;
}

void KivCodeBankCursor::becomeInvalid(bool forward) {
    valid = false;
    pastEnd_ = forward;
    linear = forward ? 0xFFFFFFFF : 0;
    record = 0;
    bankBits = 0;
}

bool KivCodeBankCursor::lastAtOrBelow(std::uint32_t lin) {
    lin = std::min(lin, top());
    for (;;) {
        const Stretch stretch = stretchAt(lin);
        if (!stretch.hidden) {
            iter_.seek(stretch.bits | lin);
            while (iter_.valid && iter_.value >= (stretch.bits | stretch.low) && !accepted())
                iter_.prev();
            if (iter_.valid && iter_.value >= (stretch.bits | stretch.low)) {
                take(stretch);
                return true;
            }
        }
        // low falls with each round, so the loop ends; at 0 a further step would wrap to
        // 0xFFFFFFFF.
        if (stretch.low == 0)
            break;
        lin = stretch.low - 1;
    }
    becomeInvalid(false);
    return false;
}

bool KivCodeBankCursor::firstAtOrAbove(std::uint32_t lin) {
    while (lin <= top()) {
        const Stretch stretch = stretchAt(lin);
        if (!stretch.hidden) {
            const std::uint32_t key = stretch.bits | lin;
            // The entry after the last one below the key is the first at or above it; with none below,
            // the iterator stands before its first entry.
            iter_.seek(key == 0 ? 0 : key - 1);
            iter_.next();
            while (iter_.valid && iter_.value <= (stretch.bits | stretch.high) && !accepted())
                iter_.next();
            // Keys of other banks may follow in the index, so the upper bound keeps the search
            // from leaving the stretch.
            if (iter_.valid && iter_.value >= key && iter_.value <= (stretch.bits | stretch.high)) {
                take(stretch);
                return true;
            }
        }
        if (stretch.high >= top())
            break;
        lin = stretch.high + 1;
    }
    becomeInvalid(true);
    return false;
}

void KivCodeBankCursor::seek(std::uint32_t lin) {
    if (table_ == nullptr) {
        valid = false;
        return;
    }
    lastAtOrBelow(lin);
}

void KivCodeBankCursor::next() {
    if (table_ == nullptr || (!valid && pastEnd_))
        return;
    if (!valid) {
        firstAtOrAbove(0);
        return;
    }
    // Entries of one address follow each other in the index; the next stretch begins where this ends.
    const Stretch stretch = stretch_;
    for (iter_.next(); iter_.valid && iter_.value <= (stretch.bits | stretch.high); iter_.next())
        if (iter_.value >= (stretch.bits | stretch.low) && accepted()) {
            take(stretch);
            return;
        }
    // Without areas high is 0xFFFFFFFF, and one more would wrap to 0 and start the walk over.
    if (stretch.high >= top())
        becomeInvalid(true);
    else
        firstAtOrAbove(stretch.high + 1);
}

void KivCodeBankCursor::prev() {
    // Before the first entry there is nothing to step back to; past the end the search runs down
    // from top().
    if (table_ == nullptr || (!valid && !pastEnd_))
        return;
    if (!valid) {
        lastAtOrBelow(top());
        return;
    }
    const Stretch stretch = stretch_;
    for (iter_.prev(); iter_.valid && iter_.value >= (stretch.bits | stretch.low); iter_.prev())
        if (iter_.value <= (stretch.bits | stretch.high) && accepted()) {
            take(stretch);
            return;
        }
    if (stretch.low == 0)
        becomeInvalid(false);
    else
        lastAtOrBelow(stretch.low - 1);
}
