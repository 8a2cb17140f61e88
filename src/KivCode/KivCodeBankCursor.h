#pragma once
// A cursor in address order over one column of a symbol-database table (the line table or the symbol
// table), which honours code banks: of a bank-switched area only the entries of the bank that is
// selected now are visited, and an entry's linear address is its offset within the bank. The entries
// of one bank stand together in the index, above every unbanked one, so the cursor walks the linear
// addresses stretch by stretch: a window shows the run of its selected bank, the addresses between the
// windows the unbanked entries there.

#include <cstdint>

#include "KivDb/KivDbIndexIter.h"

class BankManager;
class KivDbTable;

class KivCodeBankCursor {
public:
    // An empty cursor: never valid.
    KivCodeBankCursor() = default;
    // Over the column's index; filter, when given, keeps only the records it accepts.
    KivCodeBankCursor(KivDbTable* table, int column, bool (*filter)(KivDbTable*, std::uint32_t) = nullptr);

    void setBankManager(BankManager* banks) { banks_ = banks; }

    // The last visible entry at or below lin; invalid when there is none.
    void seek(std::uint32_t lin);
    // The following or preceding visible entry; invalid past either end, from where the opposite move
    // finds the first or the last entry again.
    void next();
    void prev();

    bool valid = false;
    // The entry's linear address: the offset within its bank for a banked entry.
    std::uint32_t linear = 0;
    // The entry's stored value and record.
    std::uint32_t value = 0;
    std::uint32_t record = 0;
    // The bank bits of the entry (bank << 20 and the area), 0 for unbanked code.
    std::uint32_t bankBits = 0;

private:
    // A stretch of linear addresses whose entries stand together in the index: a bank window with the
    // bank selected in it, or the plain addresses between the windows. An entry's key is bits | its
    // linear address.
    struct Stretch {
        std::uint32_t low = 0;
        std::uint32_t high = 0xFFFFFFFF;
        std::uint32_t bits = 0;
        // A window whose bank is not known (the target runs): none of its entries is visible.
        bool hidden = false;
    };
    Stretch stretchAt(std::uint32_t lin) const;
    // The highest linear address a stretch can hold.
    std::uint32_t top() const;
    bool hasAreas() const;
    // The last visible entry at or below lin, or the first at or above it; false, the cursor invalid,
    // when there is none.
    bool lastAtOrBelow(std::uint32_t lin);
    bool firstAtOrAbove(std::uint32_t lin);
    // Makes the iterator's entry the cursor's, which lies in the stretch.
    void take(const Stretch& stretch);
    void becomeInvalid(bool forward);
    bool accepted() const;

    KivDbTable* table_ = nullptr;
    KivDbIndexIter iter_;
    bool (*filter_)(KivDbTable*, std::uint32_t) = nullptr;
    BankManager* banks_ = nullptr;
    Stretch stretch_;
    // Where an invalid cursor stands: before the first entry or after the last.
    bool pastEnd_ = false;
};
