// The register, field and membership tables of the register-definition manager.

#include "core/KivRegManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The most recently freed entry of a table, or a new one at its end; -1 when memory runs out.
template <class Entry> int takeEntry(std::vector<Entry>& table, int& freeHead, int Entry::*link) {
    // Popping moves the head along the links: with freeHead 5 and entry 5 linking to 2, the call
    // returns 5 and leaves 2 as the head. The entry comes back with its old contents and link, so
    // the caller has to reset it.
    if (freeHead >= 0) {
        const int entry = freeHead;
        freeHead = table[entry].*link;
        return entry;
    }
    // Growing can move the table, so references and pointers into it taken before the call must
    // not be used after it. A failed emplace_back leaves the table as it was.
    try {
        table.emplace_back();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(table.size()) - 1;
}

// Group names are looked up under this key, which makes them case-insensitive. The cast to
// unsigned char matters because tolower is undefined for negative char values.
std::string folded(const char* name) {
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Several registers may share a name. Their indexes are kept ascending, so adding 5 to {3, 7}
// gives {3, 5, 7} and findRegister can take the front as the lowest one.
void KivRegManager::indexName(int reg) {
    std::vector<int>& named = byName_[registers_[reg].def.name];
    named.insert(std::lower_bound(named.begin(), named.end(), reg), reg);
}

// Looks the register up by the name it holds now, so this has to run before def.name is changed or
// reset; otherwise the old name would keep pointing at the index.
void KivRegManager::unindexName(int reg) {
    const auto found = byName_.find(registers_[reg].def.name);
    if (found == byName_.end())
        return;
    std::vector<int>& named = found->second;
    named.erase(std::remove(named.begin(), named.end(), reg), named.end());
    if (named.empty())
        byName_.erase(found);
}

int KivRegManager::findRegister(const char* name) const {
    const auto found = name != nullptr ? byName_.find(name) : byName_.end();
    return found == byName_.end() || found->second.empty() ? -1 : found->second.front();
}

// The check that turns a caller's handle into an entry: out of range or freed gives null. The
// pointer holds only until registers_ grows.
KivRegManager::Register* KivRegManager::registerAt(int reg) {
    if (reg < 0 || static_cast<std::size_t>(reg) >= registers_.size() || !registers_[reg].inUse)
        return nullptr;
    return &registers_[reg];
}

// A field number is a position in the register's chain, not an index into fields_, so each lookup
// walks the links, and removing a field renumbers the ones after it.
int KivRegManager::fieldEntry(const Register& r, int field) const {
    if (field < 0 || field >= r.fieldCount)
        return -1;
    int entry = r.firstField;
    while (field-- > 0)
        entry = fields_[entry].next;
    return entry;
}

int KivRegManager::addRegister(const RegDef* reg) {
    if (reg == nullptr)
        return -1;
    const int index = takeEntry(registers_, freeRegister_, &Register::nextFree);
    if (index < 0)
        return -1;
    Register& r = registers_[index];
    // A recycled entry still carries its free-list link, so it is reset before being filled; the
    // reset also leaves the field and membership chains empty.
    r = Register{};
    r.def = *reg;
    // The caller's name may fill the whole array without a terminator, and the name index reads it
    // as a C string.
    r.def.name[REG_NAME_SIZE - 1] = 0;
    r.inUse = true;
    indexName(index);
    ++registerCount_;
    stamp(r);
    return index;
}

int KivRegManager::addField(int reg, const RegFieldDef* field) {
    if (registerAt(reg) == nullptr || field == nullptr)
        return -1;
    const int entry = takeEntry(fields_, freeField_, &Field::next);
    if (entry < 0)
        return -1;
    Field& f = fields_[entry];
    // The reset sets next to -1, which ends the chain here; a recycled entry would otherwise lead
    // on into the free list.
    f = Field{};
    f.def = *field;
    f.def.name[REG_NAME_SIZE - 1] = 0;
    Register& r = registers_[reg];
    // Appends at the tail. fieldCount is raised only in the return, so fieldCount - 1 still names
    // the old last field here, and the value returned is the new field's number.
    if (r.fieldCount == 0)
        r.firstField = entry;
    else
        fields_[fieldEntry(r, r.fieldCount - 1)].next = entry;
    stamp(r);
    return r.fieldCount++;
}

int KivRegManager::setRegister(int reg, const RegDef* def) {
    Register* r = registerAt(reg);
    if (r == nullptr || def == nullptr)
        return 0;
    // The index entry goes while the old name is still in place and is made again under the new
    // one. Fields, memberships and help stay as they are.
    unindexName(reg);
    r->def = *def;
    r->def.name[REG_NAME_SIZE - 1] = 0;
    indexName(reg);
    stamp(*r);
    return 1;
}

int KivRegManager::setField(int reg, int field, const RegFieldDef* def) {
    Register* r = registerAt(reg);
    const int entry = r != nullptr && def != nullptr ? fieldEntry(*r, field) : -1;
    if (entry < 0)
        return 0;
    fields_[entry].def = *def;
    fields_[entry].def.name[REG_NAME_SIZE - 1] = 0;
    stamp(*r);
    return 1;
}

// Gives the register's fields and memberships back to their free lists before the register itself,
// since the chains can be reached only through it.
int KivRegManager::removeRegister(int reg) {
    Register* r = registerAt(reg);
    if (r == nullptr)
        return 0;
    if (r->fieldCount > 0) {
        int last = r->firstField;
        fields_[last].help.clear();
        while (fields_[last].next >= 0) {
            last = fields_[last].next;
            fields_[last].help.clear();
        }
        // The chain is joined to the free list as a whole: fields 4, 6 in front of a free head 2
        // become 4, 6, 2 with head 4.
        fields_[last].next = freeField_;
        freeField_ = r->firstField;
    }
    for (int m = r->firstMembership; m >= 0;) {
        // The link is read first because the next line reuses it for the free list.
        const int next = memberships_[m].next;
        memberships_[m].next = freeMembership_;
        freeMembership_ = m;
        m = next;
    }
    // Needs the name, which the reset below wipes.
    unindexName(reg);
    *r = Register{};
    // Set after the reset, which would put nextFree back to -1 and lose the rest of the free list.
    r->nextFree = freeRegister_;
    freeRegister_ = reg;
    --registerCount_;
    ++changeCount_;
    return 1;
}

int KivRegManager::removeField(int reg, int field) {
    Register* r = registerAt(reg);
    if (r == nullptr)
        return 0;
    // Field number -1 empties the register. Number 0 is removed each time because the remaining
    // fields move down by one; the count is copied first since the calls lower it.
    if (field == -1) {
        for (int count = r->fieldCount; count > 0; --count)
            removeField(reg, 0);
        return 1;
    }
    const int entry = fieldEntry(*r, field);
    if (entry < 0)
        return 0;
    // The entry is unlinked from its predecessor before its link is reused for the free list
    // below.
    if (field == 0)
        r->firstField = fields_[entry].next;
    else
        fields_[fieldEntry(*r, field - 1)].next = fields_[entry].next;
    --r->fieldCount;
    fields_[entry].help.clear();
    fields_[entry].next = freeField_;
    freeField_ = entry;
    return 1;
}

int KivRegManager::getRegister(int reg, RegDef* out) {
    const Register* r = registerAt(reg);
    if (r == nullptr || out == nullptr)
        return 0;
    *out = r->def;
    return 1;
}

int KivRegManager::getFieldCount(int reg) {
    const Register* r = registerAt(reg);
    // -1 tells an invalid handle from a register without fields, which gives 0.
    return r != nullptr ? r->fieldCount : -1;
}

int KivRegManager::getField(int reg, int field, RegFieldDef* out) {
    const Register* r = registerAt(reg);
    const int entry = r != nullptr && out != nullptr ? fieldEntry(*r, field) : -1;
    if (entry < 0)
        return 0;
    *out = fields_[entry].def;
    return 1;
}

int KivRegManager::firstRegister() {
    return nextRegister(-1);
}

// Skips freed entries. The given index need not be in use, so a walk can go on after removing the
// register it stands on; -1 starts from the beginning.
int KivRegManager::nextRegister(int reg) {
    if (reg < -1)
        return -1;
    for (std::size_t i = static_cast<std::size_t>(reg + 1); i < registers_.size(); ++i)
        if (registers_[i].inUse)
            return static_cast<int>(i);
    return -1;
}

// Returns the position of the membership in the register's chain. A group the register is already
// in gives the existing position and leaves the age alone, so a chain holds a group once.
int KivRegManager::addToGroup(int reg, int group) {
    Register* r = registerAt(reg);
    if (r == nullptr || group < 0)
        return -1;
    int position = 0;
    int last = -1;
    for (int m = r->firstMembership; m >= 0; m = memberships_[m].next, ++position) {
        if (memberships_[m].group == group)
            return position;
        last = m;
    }
    const int entry = takeEntry(memberships_, freeMembership_, &Membership::next);
    if (entry < 0)
        return -1;
    // The -1 ends the chain, replacing whatever link a recycled entry had.
    memberships_[entry] = {group, -1};
    if (last < 0)
        r->firstMembership = entry;
    else
        memberships_[last].next = entry;
    ++r->membershipCount;
    stamp(*r);
    return position;
}

int KivRegManager::removeFromGroup(int reg, int group) {
    Register* r = registerAt(reg);
    if (r == nullptr)
        return 0;
    bool removed = false;
    int previous = -1;
    for (int m = r->firstMembership; m >= 0;) {
        // Saved before the entry moves to the free list, as its link is overwritten there.
        const int next = memberships_[m].next;
        if (group == -1 || memberships_[m].group == group) {
            if (previous < 0)
                r->firstMembership = next;
            else
                memberships_[previous].next = next;
            memberships_[m].next = freeMembership_;
            freeMembership_ = m;
            --r->membershipCount;
            removed = true;
            // One match is enough, because addToGroup never stores a group twice; only -1 goes on
            // through the whole chain.
            if (group != -1)
                break;
        } else {
            // Advances only past entries that stay, so after a removal it still names the last
            // kept one to link from.
            previous = m;
        }
        m = next;
    }
    if (removed)
        stamp(*r);
    // Removing every membership of a register that has none still leaves it as asked.
    return removed || group == -1 ? 1 : 0;
}

int KivRegManager::getMembershipCount(int reg) {
    const Register* r = registerAt(reg);
    return r != nullptr ? r->membershipCount : -1;
}

int KivRegManager::getMembership(int reg, int position, int* group) {
    const Register* r = registerAt(reg);
    if (r == nullptr || position < 0 || position >= r->membershipCount)
        return 0;
    int m = r->firstMembership;
    while (position-- > 0)
        m = memberships_[m].next;
    // A null `group` turns the call into a test of whether the position exists.
    if (group != nullptr)
        *group = memberships_[m].group;
    return 1;
}

int KivRegManager::addGroupName(const char* name) {
    if (name == nullptr || *name == 0)
        return -1;
    // The first spelling is the one kept: "CPU" followed by "cpu" gives the same index, and
    // getGroupName returns "CPU".
    const std::string key = folded(name);
    if (const auto found = groupIndex_.find(key); found != groupIndex_.end())
        return found->second;
    try {
        groups_.emplace_back(name);
        groupIndex_.emplace(key, static_cast<int>(groups_.size()) - 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(groups_.size()) - 1;
}

int KivRegManager::getGroupName(int group, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0 || group < 0 || groups_.empty())
        return 0;
    const char* name = static_cast<std::size_t>(group) < groups_.size() ? groups_[group].c_str() : "";
    // One byte is kept for the terminator: "Timer" in a buffer of 4 becomes "Tim".
    const std::size_t length = std::min(std::strlen(name), static_cast<std::size_t>(bufferSize) - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = 0;
    return 1;
}

int KivRegManager::setRegisterHelp(int reg, const char* text) {
    Register* r = registerAt(reg);
    if (r == nullptr)
        return 0;
    r->help = text != nullptr ? text : "";
    stamp(*r);
    return 1;
}

int KivRegManager::setFieldHelp(int reg, int field, const char* text) {
    Register* r = registerAt(reg);
    const int entry = r != nullptr ? fieldEntry(*r, field) : -1;
    if (entry < 0)
        return 0;
    fields_[entry].help = text != nullptr ? text : "";
    stamp(*r);
    return 1;
}

const char* KivRegManager::getRegisterHelp(int reg) {
    const Register* r = registerAt(reg);
    // Points into the entry, so it holds only until the help changes, the register is removed or
    // the table grows.
    return r != nullptr ? r->help.c_str() : "";
}

const char* KivRegManager::getFieldHelp(int reg, int field) {
    const Register* r = registerAt(reg);
    const int entry = r != nullptr ? fieldEntry(*r, field) : -1;
    return entry >= 0 ? fields_[entry].help.c_str() : "";
}

std::uint32_t KivRegManager::getRegisterAge(int reg) {
    const Register* r = registerAt(reg);
    return r != nullptr ? r->age : 0;
}

// Earlier handles become meaningless, as numbering starts again at 0. The names given by
// setMemoryName are kept.
void KivRegManager::clear() {
    registers_.clear();
    fields_.clear();
    memberships_.clear();
    groups_.clear();
    byName_.clear();
    groupIndex_.clear();
    // The free lists must be emptied along with the tables, or takeEntry would hand out indexes
    // that no longer exist.
    freeRegister_ = freeField_ = freeMembership_ = -1;
    registerCount_ = 0;
    changeCount_ = 0;
}
