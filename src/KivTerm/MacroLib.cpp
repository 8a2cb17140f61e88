/*
 * Keeps an ordered list of macro entries and a library name behind one mutex. The public methods
 * take the lock and leave the work to insertLocked, initNameLocked and at, which expect it to be
 * held already: the mutex is not recursive, so these helpers must not call a public method.
 * Indexes are positions, so an insert or remove shifts the entries after it.
 */
#include "KivTerm/MacroLib.h"

#include <cstring>

// The folder goes first, so that a dot in a folder name is not taken for the extension. Only the
// last extension is cut: "lib.d/a.b.mac" gives "a.b", while ".mac" keeps its leading dot and stays
// whole.
std::string macroBaseName(const std::string& file) {
    std::string name = file;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

namespace {

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

} // namespace

int MacroLib::add(const char* file, const char* title, std::uint32_t options) {
    std::lock_guard lock(mutex_);
    return insertLocked(static_cast<int>(entries_.size()), file, title, options);
}

int MacroLib::insert(int index, const char* file, const char* title, std::uint32_t options) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index > static_cast<int>(entries_.size()))
        return 0;
    return insertLocked(index, file, title, options);
}

int MacroLib::insertLocked(int index, const char* file, const char* title, std::uint32_t options) {
    // capacity_ is counted here rather than read from the vector: the first insert raises it from
    // 0 to 20, the twenty-first entry to 40. Removing entries does not lower it.
    if (static_cast<int>(entries_.size()) == capacity_) {
        entries_.reserve(static_cast<std::size_t>(capacity_) + growth);
        capacity_ += growth;
    }
    entries_.insert(entries_.begin() + index,
                    {text(file), title != nullptr ? title : macroBaseName(text(file)), {}, options});
    return index;
}

int MacroLib::remove(int index) {
    std::lock_guard lock(mutex_);
    if (index == -1) {
        entries_.clear();
        return 1;
    }
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return 0;
    entries_.erase(entries_.begin() + index);
    return 1;
}

int MacroLib::getCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(entries_.size());
}

// The pointer leads into entries_, so it holds only while the caller keeps the lock and inserts or
// removes nothing.
const MacroLib::MacroEntry* MacroLib::at(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return nullptr;
    return &entries_[static_cast<std::size_t>(index)];
}

std::string MacroLib::getFile(int index) const {
    std::lock_guard lock(mutex_);
    const MacroEntry* entry = at(index);
    return entry != nullptr ? entry->file : std::string();
}

std::string MacroLib::getTitle(int index) const {
    std::lock_guard lock(mutex_);
    const MacroEntry* entry = at(index);
    return entry != nullptr ? entry->title : std::string();
}

std::uint32_t MacroLib::getOptions(int index) const {
    std::lock_guard lock(mutex_);
    const MacroEntry* entry = at(index);
    return entry != nullptr ? entry->options : 0;
}

// Only the text is stored; the tiedToTargets bit in the entry's options is left to the caller.
int MacroLib::setTargets(int index, const char* targets) {
    std::lock_guard lock(mutex_);
    if (at(index) == nullptr)
        return 0;
    entries_[static_cast<std::size_t>(index)].targets = text(targets);
    return 1;
}

std::string MacroLib::getTargets(int index) const {
    std::lock_guard lock(mutex_);
    const MacroEntry* entry = at(index);
    return entry != nullptr ? entry->targets : std::string();
}

void MacroLib::initNameLocked(const char* text) {
    // A nonzero nameCapacity_ marks the name as set, which is why setName zeroes it before coming
    // here. A five-character name gives 205. After setName with null or "" it stays 0, and a later
    // initName can still set a name.
    if (text == nullptr || *text == 0 || nameCapacity_ != 0)
        return;
    name_ = text;
    nameCapacity_ = static_cast<std::uint32_t>(std::strlen(text)) + 200;
}

void MacroLib::setName(const char* text) {
    std::lock_guard lock(mutex_);
    name_.clear();
    nameCapacity_ = 0;
    initNameLocked(text);
}

void MacroLib::initName(const char* text) {
    std::lock_guard lock(mutex_);
    initNameLocked(text);
}

std::string MacroLib::getName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

int MacroLib::capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::uint32_t MacroLib::nameCapacity() const {
    std::lock_guard lock(mutex_);
    return nameCapacity_;
}
