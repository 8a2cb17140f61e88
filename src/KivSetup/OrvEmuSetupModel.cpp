/*
 * Turns the definition tree into three dependent lists, families, emulators and interfaces, and
 * keeps a proposed target name in step with the selection. Changing one level rebuilds those below
 * it: fillFamilies ends in fillEmulators, that in fillInterfaces, and that in applyOkRule. A
 * selected index of -1 means nothing is selected. open() must run before the lists are used, and
 * ok() checks the name, settles the chosen strings and connects through the host.
 */
#include "OrvEmuSetupModel.h"

#include <cctype>

namespace {

// fillEmulators wraps a target's name in these two, and fillInterfaces and ok() cut it out again
// by their lengths, so all three depend on the same texts.
constexpr std::string_view existingPrefix = "* Existing ";
constexpr std::string_view existingSuffix = " target *";

std::string shown(const DefTree& tree, DefHandle record) {
    std::string text = defGetText(tree, record, "UIText", "");
    return text.empty() ? defGetText(tree, record, "Name", "") : text;
}

// Walks the fields of one name below parent and keeps those that are records; a parent of 0 gives
// an empty list.
std::vector<DefHandle> records(const DefTree& tree, DefHandle parent, const char* name) {
    std::vector<DefHandle> found;
    for (DefHandle record = parent != 0 ? tree.findField(parent, name) : 0; record != 0;
         record = tree.getNextSame(record))
        if (DefTree::isRecord(record))
            found.push_back(record);
    return found;
}

} // namespace

std::string targetNameError(const std::string& name) {
    // "board1" passes, while "-board", "my board" and "a:1" fail. The cast is needed because
    // isalnum is undefined for negative char values.
    const bool good = !name.empty() && std::isalnum(static_cast<unsigned char>(name[0])) &&
                      name.find_first_of(" :") == std::string::npos;
    return good ? std::string()
                : "Target name must start from letter or digit\nand cannot include spaces nor : character";
}

void OrvEmuSetupModel::open() {
    // The port falls back to its default whenever the result is empty, the address only when the
    // setting cannot be read.
    if (port.empty()) {
        host_.readServerSetting("LastPort", port);
        if (port.empty())
            port = "2000";
    }
    if (address.empty()) {
        if (!host_.readServerSetting("LastIP", address))
            address = "this IP";
        // Without an address from the caller the server starts switched off, even when a stored
        // address fills the field.
        useServer = false;
    }
    // A specified processor fixes the name in capitals, "arm7" becoming "ARM7", and the lock makes
    // propose() ignore what the selections suggest. It must be set before the lists are filled, as
    // filling them proposes names.
    if (const char* cpu = host_.specifiedCpuName()) {
        nameLocked_ = true;
        targetName = cpu;
        for (char& c : targetName)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    fillFamilies();
}

// Empty proposals are skipped, so the last one with a text wins. The calls run from family to
// emulator to interface, which lets the more specific record override the general one.
void OrvEmuSetupModel::propose(const char* name) {
    if (!nameLocked_ && name != nullptr && *name != 0)
        targetName = name;
}

DefHandle OrvEmuSetupModel::familyRecord() const {
    return family_ >= 0 ? familyRecords_[family_] : 0;
}

void OrvEmuSetupModel::fillFamilies() {
    // Read before family_ and the records are replaced. On a first fill family_ is -1, so the kind
    // is empty and row 0 is selected.
    chosenKind = family_ >= 0 ? defGetText(config_, familyRecord(), "Target", "") : "";
    familyRecords_ = records(config_, config_.getRoot(), "CpuFamily");
    families_.clear();
    family_ = familyRecords_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < familyRecords_.size(); ++i) {
        families_.emplace_back(defGetText(config_, familyRecords_[i], "Name", ""));
        if (family_ == 0 && !chosenKind.empty() &&
            chosenKind == defGetText(config_, familyRecords_[i], "Target", ""))
            family_ = static_cast<int>(i);
    }
    fillEmulators();
}

void OrvEmuSetupModel::selectFamily(int row) {
    // With three families rows 0 to 2 are taken; any other value deselects, which empties the
    // lists below.
    family_ = row >= 0 && row < static_cast<int>(families_.size()) ? row : -1;
    chosenInterface.clear();
    fillEmulators();
}

void OrvEmuSetupModel::fillEmulators() {
    // Taken from the old row before the list is cleared; a row for an existing target is not
    // remembered.
    chosenEmulator =
        emulator_ >= 0 && emulator_ < static_cast<int>(emulators_.size()) && !emulators_[emulator_].existing
            ? defGetText(config_, emulators_[emulator_].record, "Name", "")
            : "";
    emulators_.clear();
    emulator_ = -1;
    const DefHandle family = familyRecord();
    if (family != 0) {
        propose(defGetText(config_, family, "Target", ""));
        propose(defGetText(config_, family, "Tname", ""));
        // Fetched once per fill, so every friend kind is matched against the same set of targets.
        const std::vector<SetupExistingTarget> targets = host_.existingTargets();
        for (const DefHandle friends : records(config_, family, "Friend"))
            for (DefHandle field = config_.findField(friends, "Target"); field != 0;
                 field = config_.getNextSame(field)) {
                // Only string values name a target kind; other fields are passed over.
                const DefHandle value = DefTree::isField(field) ? config_.getValue(field, 0) : 0;
                if (value == 0 || config_.getValueType(value) != DefClassString)
                    continue;
                const std::string kind = config_.getText(value);
                // An offered target must be active, be of the friend kind and own its interface. A
                // leading '*' is the mark ok() gives a target that shares another's emulator, so
                // sharing is not chained.
                for (const SetupExistingTarget& target : targets)
                    if (target.active && target.kind == kind &&
                        (target.interface.empty() || target.interface[0] != '*'))
                        emulators_.push_back(
                            {std::string(existingPrefix) + target.name + std::string(existingSuffix), field,
                             true});
            }
        for (const DefHandle record : records(config_, family, "Emulator"))
            emulators_.push_back({shown(config_, record), record, false});
        // Existing targets were added first, so row 0 is one of them whenever there is any.
        emulator_ = emulators_.empty() ? -1 : 0;
        for (std::size_t i = 0; i < emulators_.size(); ++i)
            if (!chosenEmulator.empty() && emulators_[i].text == chosenEmulator) {
                emulator_ = static_cast<int>(i);
                break;
            }
    }
    fillInterfaces();
}

void OrvEmuSetupModel::selectEmulator(int row) {
    emulator_ = row >= 0 && row < static_cast<int>(emulators_.size()) ? row : -1;
    fillInterfaces();
}

void OrvEmuSetupModel::fillInterfaces() {
    interfaces_.clear();
    interface_ = -1;
    if (emulator_ >= 0) {
        const SetupRow& row = emulators_[emulator_];
        if (row.existing) {
            // The wrapping takes 11 characters before and 9 after: "* Existing board1 target *"
            // has 26, which leaves the 6 of "board1".
            const std::string name = row.text.substr(
                existingPrefix.size(), row.text.size() - existingPrefix.size() - existingSuffix.size());
            interfaces_.push_back({"* Same as " + name + " target *", 0, false});
            chosenInterface = "*" + name;
        } else {
            propose(defGetText(config_, row.record, "Tname", ""));
            for (const DefHandle record : records(config_, row.record, "Interface"))
                interfaces_.push_back({shown(config_, record), record, false});
            // The placeholder has record 0, which ok() turns into an empty interface name.
            if (interfaces_.empty())
                interfaces_.push_back({laterRow, 0, false});
        }
        // Either branch has added at least one row, so row 0 exists.
        interface_ = 0;
    }
    applyOkRule();
}

void OrvEmuSetupModel::selectInterface(int row) {
    interface_ = row >= 0 && row < static_cast<int>(interfaces_.size()) ? row : -1;
    applyOkRule();
}

void OrvEmuSetupModel::applyOkRule() {
    // Placeholder and shared rows carry record 0 and propose no name.
    if (interface_ >= 0 && interfaces_[interface_].record != 0)
        propose(defGetText(config_, interfaces_[interface_].record, "Tname", ""));
}

bool OrvEmuSetupModel::okEnabled() const {
    return family_ >= 0 && emulator_ >= 0 && (interface_ >= 0 || interfaces_.empty());
}

// The name is checked first, so a bad or used name keeps the dialog open with a message even when
// nothing is selected.
OrvEmuSetupModel::OkResult OrvEmuSetupModel::ok(std::string& caption, std::string& message) {
    message = targetNameError(targetName);
    if (!message.empty()) {
        caption = "Target Name Error";
        return OkResult::Stay;
    }
    if (host_.nameInUse(targetName)) {
        caption = "Target Name in Use";
        message = "Name already used by another target - select another name";
        return OkResult::Stay;
    }
    caption.clear();
    if (family_ < 0 || emulator_ < 0)
        return OkResult::Cancel;
    chosenKind = defGetText(config_, familyRecord(), "Target", "");
    const SetupRow& row = emulators_[emulator_];
    if (row.existing) {
        const std::string name = row.text.substr(
            existingPrefix.size(), row.text.size() - existingPrefix.size() - existingSuffix.size());
        // A shared emulator is passed on as "*board1" for both emulator and interface.
        chosenEmulator = chosenInterface = "*" + name;
    } else {
        chosenEmulator = defGetText(config_, row.record, "Name", "");
        if (!interfaces_.empty() && interface_ < 0)
            return OkResult::Cancel;
        chosenInterface = interface_ >= 0 && interfaces_[interface_].record != 0
                              ? defGetText(config_, interfaces_[interface_].record, "Name", "")
                              : "";
    }
    // Without a target to connect this step counts as done. A failed connection keeps the dialog
    // open with caption and message both empty. Address and port are passed only when the server
    // is used.
    if (host_.hasTarget() &&
        !host_.connectTarget(chosenKind, chosenEmulator, chosenInterface, useServer ? &address : nullptr,
                             useServer ? &port : nullptr))
        return OkResult::Stay;
    // Stored once nothing can fail any more, and also when the server is not used, so that the
    // next open() can offer them.
    host_.writeServerSetting("LastPort", port);
    host_.writeServerSetting("LastIP", address);
    return OkResult::Accept;
}
