#pragma once
// What the target setup dialog ("Target Selection") offers and decides, without its window: the CPU
// families, emulators and interfaces of the "Config" definition, rows for connected targets whose
// emulator a new target may share, the proposed target name, the name rules and what OK does.

#include <string>
#include <vector>

#include "core/DefTree.h"

// A connected target as the dialog sees it.
struct SetupExistingTarget {
    std::string name;
    std::string kind;      // its "SelectedTarget"
    std::string interface; // its "SelectedInterface"
    bool active = false;
};

// What the dialog reaches outside itself; the program's own host reads the target manager and the
// settings store, tests give their own.
class OrvEmuSetupHost {
public:
    virtual ~OrvEmuSetupHost() = default;
    virtual std::vector<SetupExistingTarget> existingTargets() = 0;
    // True when a target of that name (without regard to case) exists.
    virtual bool nameInUse(const std::string& name) = 0;
    // The "KivServer2" setting; false when the settings store cannot be reached.
    virtual bool readServerSetting(const char* key, std::string& value) = 0;
    virtual void writeServerSetting(const char* key, const std::string& value) = 0;
    // Whether the dialog was given a target to connect, and connecting it; true on success.
    virtual bool hasTarget() = 0;
    virtual bool connectTarget(const std::string& kind, const std::string& emulator,
                               const std::string& interface, const std::string* address,
                               const std::string* port) = 0;
    // The processor of a target specification in force, null without one.
    virtual const char* specifiedCpuName() = 0;
};

// "" when the name is acceptable, else the "Target Name Error" text.
std::string targetNameError(const std::string& name);

struct SetupRow {
    std::string text;
    DefHandle record = 0;
    bool existing = false; // an existing-target row
};

class OrvEmuSetupModel {
public:
    static constexpr const char* laterRow = "To be selected later (click OK)";
    enum class OkResult { Stay, Cancel, Accept };

    OrvEmuSetupModel(const DefTree& config, OrvEmuSetupHost& host) : config_(config), host_(host) {}

    // Settings, target specification, families, emulators and interfaces.
    void open();
    void selectFamily(int row);
    void selectEmulator(int row);
    void selectInterface(int row);

    const std::vector<std::string>& families() const { return families_; }
    const std::vector<SetupRow>& emulators() const { return emulators_; }
    const std::vector<SetupRow>& interfaces() const { return interfaces_; }
    int family() const { return family_; }
    int emulator() const { return emulator_; }
    int interface() const { return interface_; }
    bool okEnabled() const;
    bool nameEditable() const { return !nameLocked_; }

    // OK: Accept ends the dialog with the choices below, Cancel ends it as cancelled, Stay keeps it
    // open (with a caption and message when there is something to tell).
    OkResult ok(std::string& caption, std::string& message);

    std::string targetName;
    std::string address;
    std::string port;
    bool useServer = false;
    std::string chosenKind;
    std::string chosenEmulator;
    std::string chosenInterface;

private:
    void fillFamilies();
    void fillEmulators();
    void fillInterfaces();
    void applyOkRule();
    void propose(const char* name);
    DefHandle familyRecord() const;

    const DefTree& config_;
    OrvEmuSetupHost& host_;
    bool nameLocked_ = false;
    std::vector<DefHandle> familyRecords_;
    std::vector<std::string> families_;
    std::vector<SetupRow> emulators_;
    std::vector<SetupRow> interfaces_;
    int family_ = -1;
    int emulator_ = -1;
    int interface_ = -1;
};
