/*
 * Stores named lists of numbers or strings as runs in shared pools. define yields an index,
 * addNumber or addString then appends values to that variable, and the getters read them back by
 * index. The first value added fixes the type and the start of the run; later ones only raise the
 * size.
 */
#include "KivCommand/VarTable.h"

#include <cstring>

VarTable::VarTable() : entries_(10), numbers_(10), strings_(10) {}

void VarTable::clear() {
    entries_.clear();
    numbers_.clear();
    strings_.clear();
}

void VarTable::releaseAll() {
    for (std::int32_t i = 0; i < entries_.count(); ++i)
        entries_[i].redefinable = 1;
}

std::int32_t VarTable::define(const char* name) {
    // The name field needs room for the terminator, so 259 characters is the longest name.
    if (name == nullptr || std::strlen(name) >= VarEntry::nameSize)
        return -1;
    std::int32_t index = find(name);
    if (index >= 0 && entries_[index].redefinable == 0)
        return -1;
    if (index < 0) {
        if (!entries_.grow(1))
            return -1;
        index = entries_.count() - 1;
    }
    // A redefined name keeps its index but starts afresh: undefined, empty and again not
    // redefinable. Its former values stay in the pools until clear.
    VarEntry entry;
    std::strcpy(entry.name, name);
    entries_[index] = entry;
    return index;
}

void VarTable::addNumber(std::int32_t var, std::uint32_t value) {
    if (!valid(var) || entries_[var].type == VarString)
        return;
    const std::int32_t at = numbers_.count();
    if (!numbers_.grow(1))
        return;
    // Touched only after the pool has grown, so a failure leaves the variable as it was.
    VarEntry& entry = entries_[var];
    entry.type = VarNumber;
    // Only the first value sets the start. With 5 added to A, 7 to B and 9 to A, the pool holds 5,
    // 7, 9, and A, starting at 0 with size 2, reads back 5 and 7.
    if (entry.firstValue == -1)
        entry.firstValue = at;
    numbers_[at] = value;
    ++entry.size;
}

void VarTable::addString(std::int32_t var, const char* text) {
    if (!valid(var) || entries_[var].type == VarNumber || text == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    // Keeps length + 1 within the 32-bit value passed to grow.
    if (length >= static_cast<std::size_t>(INT32_MAX))
        return;
    const std::int32_t at = strings_.count();
    if (!strings_.grow(static_cast<std::int32_t>(length) + 1))
        return;
    VarEntry& entry = entries_[var];
    entry.type = VarString;
    if (entry.firstValue == -1)
        entry.firstValue = at;
    std::memcpy(&strings_[at], text, length + 1);
    ++entry.size;
}

std::int32_t VarTable::getCount() const {
    return entries_.count();
}

std::int32_t VarTable::find(const char* name) const {
    if (name == nullptr)
        return -1;
    for (std::int32_t i = 0; i < entries_.count(); ++i)
        if (std::strcmp(entries_[i].name, name) == 0)
            return i;
    return -1;
}

std::int32_t VarTable::getSize(std::int32_t var) const {
    return valid(var) ? entries_[var].size : 0;
}

VarEntry* VarTable::getEntry(std::int32_t var) {
    return valid(var) ? &entries_[var] : nullptr;
}

std::uint32_t VarTable::getType(std::int32_t var) const {
    return valid(var) ? entries_[var].type : VarUndefined;
}

std::uint32_t VarTable::getNumber(std::int32_t var, std::int32_t index) const {
    if (!valid(var) || entries_[var].type != VarNumber || index < 0 || index >= entries_[var].size)
        return 0;
    return numbers_[entries_[var].firstValue + index];
}

const char* VarTable::getString(std::int32_t var, std::int32_t index) {
    if (!valid(var) || entries_[var].type != VarString || index < 0 || index >= entries_[var].size)
        return nullptr;
    const char* at = strings_.lock(entries_[var].firstValue);
    if (at == nullptr)
        return nullptr;
    // Strings vary in length, so the walk steps over each terminator: with "ab" and "c", index 1
    // lies 3 characters on.
    for (std::int32_t i = 0; i < index; ++i)
        at += std::strlen(at) + 1;
    strings_.unlock();
    return at;
}

const std::uint32_t* VarTable::getNumberPtr(std::int32_t var, std::int32_t index) {
    if (!valid(var) || entries_[var].type != VarNumber || index < 0 || index >= entries_[var].size)
        return nullptr;
    const std::uint32_t* at = numbers_.lock(entries_[var].firstValue);
    if (at == nullptr)
        return nullptr;
    numbers_.unlock();
    return at;
}
