/*
 * Edits a register through a second, temporary register in the same manager, so the source stays
 * as it was until update copies the result back. load makes that working copy, the read and write
 * methods act on it, and compare reports how it differs from the source. One of three endings
 * follows: keepAsNew leaves the copy in the manager as a register of its own, update writes it
 * over the source, and discard removes it. The destructor discards too, so a copy that was not
 * kept does not outlive the editor. An index of -1 in copy_ or source_ means there is none.
 */
#include "tools/Kantelle/RegDefEditor.h"

#include <algorithm>
#include <strings.h>

namespace kantelle {

namespace {

// Takes the manager's text up to the limit and notes whether more came.
class BoundedText final : public IRegTextOutput {
public:
    void write(const char* text, int length) override {
        if (text == nullptr || length <= 0)
            return;
        // The min keeps the unsigned subtraction from wrapping below zero. With 10 characters of
        // room and a length of 25, 10 are taken and cut_ is set; it then stays set, so result
        // appends the mark.
        const std::size_t room = MAX_DEF_TEXT - std::min(MAX_DEF_TEXT, text_.size());
        const std::size_t take = std::min(room, static_cast<std::size_t>(length));
        text_.append(text, take);
        cut_ = cut_ || take < static_cast<std::size_t>(length);
    }
    std::string result() const { return cut_ ? text_ + DEF_CUT_MARK : text_; }

private:
    std::string text_;
    bool cut_ = false;
};

std::string groupName(IRegManager& manager, int group) {
    char buffer[256] = {};
    return manager.getGroupName(group, buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

std::string withoutCarriageReturns(const std::string& text) {
    std::string result;
    for (char c : text)
        if (c != '\r')
            result += c;
    return result;
}

// Existing carriage returns are stripped first, so text that already has "\r\n" does not end up
// with "\r\r\n". Both "a\nb" and "a\r\nb" become "a\r\nb".
std::string withCarriageReturns(const std::string& text) {
    std::string result;
    for (char c : withoutCarriageReturns(text)) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

RegDefEditor::~RegDefEditor() {
    discard();
}

// An earlier working copy is dropped first. An index the manager cannot supply is no failure: the
// copy then starts from a default record and source_ is -1, which compare later reports as a new
// register. False means that the manager gave no copy to work on.
bool RegDefEditor::load(int index) {
    discard();
    RegDef def;
    source_ = manager_.getRegister(index, &def) ? index : -1;
    if (source_ < 0)
        def = toRegDef(RegisterRecord{});
    copy_ = manager_.addRegister(&def);
    if (copy_ < 0)
        return false;
    // The record itself already went in with addRegister, so only the help text, fields and groups
    // are still to be copied.
    if (source_ >= 0)
        copyContents(source_, copy_, false);
    return true;
}

// Makes the target match the other register by clearing its fields and memberships and adding them
// anew. It serves both directions: load fills the copy from the source, and update passes
// withRecord to write the copy's record over the source as well.
void RegDefEditor::copyContents(int from, int to, bool withRecord) {
    if (withRecord) {
        RegDef def;
        if (manager_.getRegister(from, &def))
            manager_.setRegister(to, &def);
    }
    // Here -1 stands for all fields, as it does for all groups further down. That is why
    // deleteField and removeFromGroup let no negative number through: a missing selection would
    // otherwise empty the list.
    manager_.removeField(to, -1);
    const int fields = manager_.getFieldCount(from);
    for (int n = 0; n < fields; ++n) {
        RegFieldDef field;
        if (!manager_.getField(from, n, &field))
            continue;
        const int added = manager_.addField(to, &field);
        // The help goes to the index addField returned, not to n, because the two drift apart once
        // a field has been skipped.
        if (added >= 0)
            manager_.setFieldHelp(to, added, manager_.getFieldHelp(from, n));
    }
    manager_.setRegisterHelp(to, manager_.getRegisterHelp(from));
    manager_.removeFromGroup(to, -1);
    for (int group : groupNumbers(from))
        manager_.addToGroup(to, group);
}

RegisterRecord RegDefEditor::record() const {
    RegDef def;
    return manager_.getRegister(copy_, &def) ? fromRegDef(def) : RegisterRecord{};
}

std::string RegDefEditor::info() const {
    return manager_.getRegisterHelp(copy_);
}

// Info text is stored without carriage returns, here and in writeField, so line ends from an edit
// control do not show up as differences in compare.
void RegDefEditor::writeRegister(const RegisterRecord& record, const std::string& info) {
    const RegDef def = toRegDef(record);
    manager_.setRegister(copy_, &def);
    manager_.setRegisterHelp(copy_, withoutCarriageReturns(info).c_str());
}

int RegDefEditor::fieldCount() const {
    return std::max(0, manager_.getFieldCount(copy_));
}

FieldRecord RegDefEditor::field(int n) const {
    RegFieldDef def;
    return manager_.getField(copy_, n, &def) ? fromRegFieldDef(def) : FieldRecord{};
}

std::string RegDefEditor::fieldInfo(int n) const {
    return manager_.getFieldHelp(copy_, n);
}

void RegDefEditor::writeField(int n, const FieldRecord& record, const std::string& info) {
    const RegFieldDef def = toRegFieldDef(record);
    manager_.setField(copy_, n, &def);
    manager_.setFieldHelp(copy_, n, withoutCarriageReturns(info).c_str());
}

// Upper and lower case count as equal, so "Mode" finds "MODE". The first match wins, and -1 means
// no field has the name.
int RegDefEditor::findField(const std::string& name) const {
    for (int n = 0; n < fieldCount(); ++n)
        if (strcasecmp(field(n).name.c_str(), name.c_str()) == 0)
            return n;
    return -1;
}

int RegDefEditor::addField(const std::string& name) {
    FieldRecord record;
    record.name = name;
    const RegFieldDef def = toRegFieldDef(record);
    return manager_.addField(copy_, &def);
}

void RegDefEditor::deleteField(int n) {
    if (n >= 0)
        manager_.removeField(copy_, n);
}

std::vector<int> RegDefEditor::groupNumbers(int reg) const {
    std::vector<int> numbers;
    const int count = manager_.getMembershipCount(reg);
    for (int position = 0; position < count; ++position) {
        int group = -1;
        if (manager_.getMembership(reg, position, &group))
            numbers.push_back(group);
    }
    return numbers;
}

std::vector<GroupEntry> RegDefEditor::groups() const {
    std::vector<GroupEntry> entries;
    for (int group : groupNumbers(copy_))
        entries.push_back({group, groupName(manager_, group)});
    return entries;
}

std::vector<GroupEntry> RegDefEditor::availableGroups() const {
    const std::vector<int> mine = groupNumbers(copy_);
    std::vector<GroupEntry> entries;
    for (int group = 0; group < manager_.getGroupCount(); ++group)
        if (std::find(mine.begin(), mine.end(), group) == mine.end())
            entries.push_back({group, groupName(manager_, group)});
    return entries;
}

void RegDefEditor::addToGroup(int group) {
    manager_.addToGroup(copy_, group);
}

void RegDefEditor::removeFromGroup(int group) {
    if (group >= 0)
        manager_.removeFromGroup(copy_, group);
}

// The group is added to the manager itself, not to the working copy, so discarding the copy does
// not take it back.
int RegDefEditor::createGroup(const std::string& name) {
    return manager_.addGroupName(name.c_str());
}

// Groups are pushed in number order from 0, so a group's number is also its position in
// tree.groups. A register in several groups is listed under each of them, and one without a listed
// group goes to ungrouped. The working copy is left out, since it is only a temporary double.
RegisterTree RegDefEditor::registerTree() const {
    RegisterTree tree;
    for (int group = 0; group < manager_.getGroupCount(); ++group)
        tree.groups.push_back({"Group " + groupName(manager_, group), {}});
    for (int reg = manager_.firstRegister(); reg >= 0; reg = manager_.nextRegister(reg)) {
        if (reg == copy_)
            continue;
        const std::vector<int> numbers = groupNumbers(reg);
        bool listed = false;
        for (int group : numbers)
            if (group >= 0 && group < static_cast<int>(tree.groups.size())) {
                tree.groups[group].registers.push_back(reg);
                listed = true;
            }
        if (!listed)
            tree.ungrouped.push_back(reg);
    }
    return tree;
}

std::string RegDefEditor::registerName(int index) const {
    RegDef def;
    return manager_.getRegister(index, &def) ? fromRegDef(def).name : std::string();
}

std::string RegDefEditor::defText() const {
    BoundedText text;
    manager_.writeDefinition(copy_, &text);
    return text.result();
}

// Decides what the user has to be asked, in order: an unreadable copy or source is an error, a
// missing source or changed name means a new register, and only then are the parts compared one by
// one. When nothing differs, the result is returned with its default kind and no message.
Comparison RegDefEditor::compare() const {
    Comparison result;
    RegDef sourceDef, copyDef;
    if (copy_ < 0 || !manager_.getRegister(copy_, &copyDef) ||
        (source_ >= 0 && !manager_.getRegister(source_, &sourceDef))) {
        result.kind = Comparison::Error;
        result.message = "Internal error - cannot get description";
        result.caption = "Edit register definition";
        return result;
    }
    const RegisterRecord mine = fromRegDef(copyDef);
    // Names are compared exactly, so changing "ctrl" to "CTRL" already counts as a new register.
    // The other parts are not looked at in that case.
    if (source_ < 0 || fromRegDef(sourceDef).name != mine.name) {
        result.kind = Comparison::NewName;
        result.message = "Do you want to add it";
        result.caption = "New register";
        return result;
    }
    const RegisterRecord theirs = fromRegDef(sourceDef);
    auto differ = [&](bool different, const char* part) {
        if (different)
            result.differences.emplace_back(part);
    };
    differ(mine.address != theirs.address, "address");
    differ(mine.space != theirs.space, "memory space");
    differ(mine.size != theirs.size, "size");
    differ(mine.attributes != theirs.attributes, "attributes");
    // The initial value means something only where the register is initialised with it.
    const bool initialised = ((mine.attributes | theirs.attributes) & REG_INIT) != 0;
    differ(initialised && mine.initialValue != theirs.initialValue, "initial value");
    differ(mine.arraySize != theirs.arraySize, "array size");
    differ(std::string(manager_.getRegisterHelp(copy_)) != manager_.getRegisterHelp(source_), "info");
    bool fieldsDiffer = manager_.getFieldCount(copy_) != manager_.getFieldCount(source_);
    // Fields are compared position by position, so the same fields in another order count as
    // different. The loop stops at the first difference, and unequal counts skip it altogether.
    for (int n = 0; !fieldsDiffer && n < manager_.getFieldCount(copy_); ++n) {
        RegFieldDef a, b;
        fieldsDiffer = !manager_.getField(copy_, n, &a) || !manager_.getField(source_, n, &b) ||
                       !(fromRegFieldDef(a) == fromRegFieldDef(b)) ||
                       std::string(manager_.getFieldHelp(copy_, n)) != manager_.getFieldHelp(source_, n);
    }
    differ(fieldsDiffer, "fields");
    std::vector<int> mineGroups = groupNumbers(copy_), theirGroups = groupNumbers(source_);
    // Sorting makes the order of joining irrelevant: memberships 2, 0 and 0, 2 are equal.
    std::sort(mineGroups.begin(), mineGroups.end());
    std::sort(theirGroups.begin(), theirGroups.end());
    differ(mineGroups != theirGroups, "groups");
    if (result.differences.empty())
        return result;
    result.kind = Comparison::Modified;
    result.message = "Differences: ";
    // Differences in address and size, for example, give "Differences: address, size", followed by
    // the question.
    for (std::size_t i = 0; i < result.differences.size(); ++i)
        result.message += (i > 0 ? ", " : "") + result.differences[i];
    result.message += "\n\nDo you want to update it";
    result.caption = "Register modified";
    return result;
}

// Forgetting the index without removing the register is what hands it over: discard and the
// destructor then find no copy to delete.
int RegDefEditor::keepAsNew() {
    const int index = copy_;
    copy_ = -1;
    source_ = -1;
    return index;
}

int RegDefEditor::update() {
    // Without a copy there is nothing to take over, and copying "nothing" would empty the source.
    if (copy_ < 0)
        return -1;
    if (source_ < 0)
        return keepAsNew();
    // The contents must be copied before discard, which removes the register they are read from.
    // discard leaves source_ alone, so it can still be returned.
    copyContents(copy_, source_, true);
    discard();
    return source_;
}

// Resetting copy_ makes a second call do nothing, so the destructor can follow an explicit discard
// or update.
void RegDefEditor::discard() {
    if (copy_ >= 0)
        manager_.removeRegister(copy_);
    copy_ = -1;
}

} // namespace kantelle
