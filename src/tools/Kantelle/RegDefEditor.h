#pragma once
// The register editor's work on a register manager, without windows: a working copy of the register that
// takes every change, its fields, info texts and groups, the register tree to choose from, the DEF text,
// and the comparison that decides on OK whether the copy becomes a new register, updates the register it
// came from, or changes nothing.

#include <string>
#include <vector>

#include "interfaces/IRegManager.h"
#include "tools/Kantelle/RegRecords.h"

namespace kantelle {

// The longest DEF text shown.
constexpr std::size_t MAX_DEF_TEXT = 10240;
// What stands at the end of a DEF text that was cut there.
constexpr const char* DEF_CUT_MARK = "\n... (cut at 10240 characters)";

struct GroupEntry {
    int number = -1;
    std::string name;
};

struct TreeGroup {
    std::string label; // "Group " and the name
    std::vector<int> registers;
};
struct RegisterTree {
    std::vector<TreeGroup> groups;
    std::vector<int> ungrouped;
};

struct Comparison {
    enum Kind { NewName, NoChange, Modified, Error } kind = NoChange;
    std::vector<std::string> differences;
    // The question or the error text for the user; empty for NoChange.
    std::string message;
    std::string caption;
};

class RegDefEditor {
public:
    explicit RegDefEditor(IRegManager& manager) : manager_(manager) {}
    ~RegDefEditor();
    RegDefEditor(const RegDefEditor&) = delete;
    RegDefEditor& operator=(const RegDefEditor&) = delete;

    // Deletes a working copy left from before and makes a new one from register `index`, with its fields,
    // their info, its info and its groups. A negative index (or one naming no register) starts from an
    // empty register, so that there is a copy to edit. False when the manager refuses the copy.
    bool load(int index);
    int source() const { return source_; }
    int copy() const { return copy_; }

    RegisterRecord record() const;
    std::string info() const;
    void writeRegister(const RegisterRecord& record, const std::string& info);

    int fieldCount() const;
    FieldRecord field(int n) const;
    std::string fieldInfo(int n) const;
    void writeField(int n, const FieldRecord& record, const std::string& info);
    // The number of an existing field of that name in any case, else -1.
    int findField(const std::string& name) const;
    // Adds a field with empty attributes and bits; its number, or -1.
    int addField(const std::string& name);
    void deleteField(int n);

    // The copy's groups, and every other group.
    std::vector<GroupEntry> groups() const;
    std::vector<GroupEntry> availableGroups() const;
    void addToGroup(int group);
    void removeFromGroup(int group);
    // Creates the group (or finds it by name) and gives its number, or -1.
    int createGroup(const std::string& name);

    // Every register but the copy, under its groups, and those without groups at the top.
    RegisterTree registerTree() const;
    std::string registerName(int index) const;

    // The copy's DEF record, at most MAX_DEF_TEXT characters, cut with DEF_CUT_MARK.
    std::string defText() const;

    Comparison compare() const;
    // The copy stays as a register of its own; its index.
    int keepAsNew();
    // The copy's record, fields, info and groups go back into the source register and the copy goes;
    // the source's index.
    int update();
    // The copy goes.
    void discard();

private:
    std::vector<int> groupNumbers(int reg) const;
    void copyContents(int from, int to, bool withRecord);

    IRegManager& manager_;
    int source_ = -1;
    int copy_ = -1;
};

// Removes the carriage returns of an info text as the dialog shows it.
std::string withoutCarriageReturns(const std::string& text);
// Line ends shown as carriage return and line feed.
std::string withCarriageReturns(const std::string& text);

} // namespace kantelle
