/*
 * Keeps shell variables and macro labels in vectors in the order they were added, and looks a name
 * up from the back, so a later entry wins over an earlier one. The variable operations each take
 * the store's mutex and then use helpers that do not lock again, because std::mutex is not
 * recursive. Values are copied out under the lock, so callers hold no reference into the vector.
 * The label table has no lock of its own.
 */
#include "KivTerm/ShellVarStore.h"

#include <cctype>

bool shellNamesEqual(std::string_view a, std::string_view b, bool caseless) {
    if (!caseless)
        return a == b;
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative char values, hence the casts to unsigned char.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ShellVarStore::ShellVarStore() {
    entries_.reserve(static_cast<std::size_t>(capacity_));
}

std::int32_t ShellVarStore::findLocked(std::string_view name, bool caseless) const {
    // The decrement inside the test lets the unsigned index reach 0 without wrapping, and an empty
    // vector gives no pass.
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (shellNamesEqual(entries_[i].name, name, caseless))
            return static_cast<std::int32_t>(i);
    return -1;
}

void ShellVarStore::appendLocked(ShellVar entry) {
    if (static_cast<std::int32_t>(entries_.size()) >= capacity_) {
        // With 100 entries held, the 101st doubles this figure to 200; capacity() reports it, not
        // the vector's own capacity.
        capacity_ *= 2;
        entries_.reserve(static_cast<std::size_t>(capacity_));
    }
    entries_.push_back(std::move(entry));
}

void ShellVarStore::set(std::string_view name, std::string_view value) {
    std::lock_guard guard(lock_);
    const std::int32_t at = findLocked(name, false);
    if (at >= 0)
        entries_[static_cast<std::size_t>(at)].value.assign(value);
    else
        appendLocked({std::string(name), std::string(value), 0});
}

void ShellVarStore::define(std::string_view name, std::string_view value, std::int32_t level) {
    std::lock_guard guard(lock_);
    appendLocked({std::string(name), std::string(value), level});
}

int ShellVarStore::get(std::string_view name, std::string& value, std::int32_t* level, bool caseless) const {
    std::lock_guard guard(lock_);
    const std::int32_t at = findLocked(name, caseless);
    if (at < 0)
        return 0;
    const ShellVar& entry = entries_[static_cast<std::size_t>(at)];
    value = entry.value;
    if (level != nullptr)
        *level = entry.level;
    return 1;
}

int ShellVarStore::remove(std::string_view name) {
    std::lock_guard guard(lock_);
    const std::int32_t at = findLocked(name, false);
    if (at < 0)
        return 0;
    // Later entries move down one place, so an enumeration already past this one skips an entry.
    entries_.erase(entries_.begin() + at);
    return 1;
}

bool ShellVarStore::isNotEmpty() const {
    std::lock_guard guard(lock_);
    return !entries_.empty();
}

int ShellVarStore::next(std::int32_t& position, std::string& name, std::string& value,
                        std::int32_t* level) const {
    std::lock_guard guard(lock_);
    if (position < 1 || position > static_cast<std::int32_t>(entries_.size())) {
        position = 0;
        return 0;
    }
    const ShellVar& entry = entries_[static_cast<std::size_t>(position - 1)];
    name = entry.name;
    value = entry.value;
    if (level != nullptr)
        *level = entry.level;
    // With two entries the position goes 1, 2, 0, and a further call with 0 returns 0.
    position = position < static_cast<std::int32_t>(entries_.size()) ? position + 1 : 0;
    return 1;
}

std::int32_t ShellVarStore::count() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int32_t>(entries_.size());
}

std::int32_t ShellVarStore::capacity() const {
    std::lock_guard guard(lock_);
    return capacity_;
}

ShellLabelTable::ShellLabelTable() {
    entries_.reserve(static_cast<std::size_t>(capacity_));
}

void ShellLabelTable::set(std::string_view name, std::int64_t position) {
    // Names compare exactly here, so "Loop" and "loop" stay separate entries; a caseless get()
    // then returns the one added last.
    for (ShellLabel& entry : entries_)
        if (entry.name == name) {
            entry.position = position;
            return;
        }
    if (static_cast<std::int32_t>(entries_.size()) >= capacity_) {
        capacity_ *= 2;
        entries_.reserve(static_cast<std::size_t>(capacity_));
    }
    entries_.push_back({std::string(name), position});
}

int ShellLabelTable::get(std::string_view name, std::int64_t& position, bool caseless) const {
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (shellNamesEqual(entries_[i].name, name, caseless)) {
            position = entries_[i].position;
            return 1;
        }
    return 0;
}
