#pragma once
// A target's register-definition manager: registers, their bit fields and group memberships in tables
// addressed by index, with free lists so that an index stays a valid handle across other removals, and
// the reader and writer of the `Register` records of definition files.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DefTree.h"
#include "interfaces/IRegManager.h"

class KivRegManager final : public IRegManager {
public:
    KivRegManager() = default;
    ~KivRegManager() { clear(); }
    KivRegManager(const KivRegManager&) = delete;
    KivRegManager& operator=(const KivRegManager&) = delete;

    int addRegister(const RegDef* reg) override;
    int addField(int reg, const RegFieldDef* field) override;
    int setRegister(int reg, const RegDef* def) override;
    int setField(int reg, int field, const RegFieldDef* def) override;
    int removeRegister(int reg) override;
    int removeField(int reg, int field) override;
    int getRegister(int reg, RegDef* out) override;
    int getFieldCount(int reg) override;
    int getField(int reg, int field, RegFieldDef* out) override;
    int getRegisterCount() override { return registerCount_; }
    int firstRegister() override;
    int nextRegister(int reg) override;
    int writeDefinition(int reg, IRegTextOutput* out) override;
    int addToGroup(int reg, int group) override;
    int removeFromGroup(int reg, int group) override;
    int getMembershipCount(int reg) override;
    int getMembership(int reg, int position, int* group) override;
    int getGroupCount() override { return static_cast<int>(groups_.size()); }
    int addGroupName(const char* name) override;
    int getGroupName(int group, char* buffer, int bufferSize) override;
    int setRegisterHelp(int reg, const char* text) override;
    int setFieldHelp(int reg, int field, const char* text) override;
    const char* getRegisterHelp(int reg) override;
    const char* getFieldHelp(int reg, int field) override;
    std::uint32_t getChangeCount() override { return changeCount_; }
    std::uint32_t getRegisterAge(int reg) override;

    // A field a register record holds that loadRegister leaves out: its `Field` record and why.
    using FieldRefused = std::function<void(DefHandle field, const std::string& reason)>;
    // Reads one `Register` record of a compiled definition file into a new register in the given space,
    // replacing an older register of the same name; the record's Group values, or else the default
    // group, give its memberships. A field it cannot read, or whose bits lie beyond the register's width,
    // is left out and told to `refused`. The new index, or -1 when the record names no register.
    int loadRegister(const DefTree& tree, DefHandle record, std::uint32_t space, const char* defaultGroup,
                     const FieldRefused& refused = {});
    // Removes every register and group name; both counters go back to 0.
    void clear();
    // The first register in index order with exactly this name, or -1.
    int findRegister(const char* name) const;
    // The name the definition files give a memory space, written as a register's Memory so that a saved
    // definition reads back into the same space; a space without a name is written with an empty one.
    void setMemoryName(std::uint32_t space, std::string name);

private:
    // loadRegister's steps: the register's fields within its width, and its group memberships.
    void loadFields(const DefTree& tree, DefHandle record, int reg, std::uint8_t size,
                    const FieldRefused& refused);
    void loadGroups(const DefTree& tree, DefHandle record, int reg, const char* defaultGroup);

    struct Register {
        RegDef def;
        bool inUse = false;
        int nextFree = -1;
        int firstField = -1;
        int fieldCount = 0;
        int firstMembership = -1;
        int membershipCount = 0;
        std::string help;
        std::uint32_t age = 0;
    };
    struct Field {
        RegFieldDef def;
        int next = -1; // the next field of the same register, or the next free entry
        std::string help;
    };
    struct Membership {
        int group = -1;
        int next = -1;
    };

    Register* registerAt(int reg);
    // The field entry of field number `field` of a register in use, or -1.
    int fieldEntry(const Register& r, int field) const;
    void stamp(Register& r) { r.age = ++changeCount_; }
    // The name index follows every change of a register's name.
    void indexName(int reg);
    void unindexName(int reg);
    void writeOne(int reg, std::string& text);
    std::vector<std::string> memoryNames_; // by space

    std::vector<Register> registers_;
    std::vector<Field> fields_;
    std::vector<Membership> memberships_;
    std::vector<std::string> groups_;
    // Registers by name and groups by folded name, so that a file of many registers loads in linear time.
    std::unordered_map<std::string, std::vector<int>> byName_;
    std::unordered_map<std::string, int> groupIndex_;
    int freeRegister_ = -1;
    int freeField_ = -1;
    int freeMembership_ = -1;
    int registerCount_ = 0;
    std::uint32_t changeCount_ = 0;
};
