/*
 * Lets plug-in code run against a host made of plain memory and a temporary folder. PlugInFixture
 * installs a RecordingEnvironment and connects a settings store to the global gate; plug-ins then
 * call the environment, a FakeTarget or a RecordingCommandSet, and the test reads what these
 * collected. Public fields work both ways: some record calls, others are set beforehand to steer
 * the replies. The service and the gate are shared by the whole process, so two fixtures must not
 * be alive at once.
 */
#pragma once
// Fixtures of the plug-in tests: an environment that records what the host shows, a target with an
// emulator, and a program folder with the plug-in definition and the test plug-in libraries.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivPlugInServ.h"
#include "core/KivProcessGates.h"
#include "modules/frame/OrvEmuBase.h"

class RecordingEnvironment : public KivPlugInEnvironment {
public:
    explicit RecordingEnvironment(std::string folder) : folder_(std::move(folder)) {}
    void sysLog(const std::string& text) override { sysLines.push_back(text); }
    // Only a question can be declined: with answerYes false it returns false, while the other
    // kinds still return true. The box is recorded in either case.
    bool messageBox(KivPlugInBox kind, const std::string& text) override {
        boxes.push_back({kind, text});
        return kind != KivPlugInBox::Question || answerYes;
    }
    std::string programFolder() override { return folder_; }
    bool addToolsPopup(const std::string& title, const std::vector<KivPlugInMenuItem>& items) override {
        // A host without a tools menu refuses before anything is recorded. Otherwise a second
        // popup with the same title replaces the first.
        if (!hasTools)
            return false;
        popups[title] = items;
        return true;
    }
    void removeToolsPopup(const std::string& title) override { popups.erase(title); }
    bool addHelpItem(int id, const std::string& text) override {
        helpItems[id] = text;
        return true;
    }
    void removeHelpItem(int id) override { helpItems.erase(id); }
    // The fixed 5 is a recognizable result that a test can look for at the far end of the call.
    int openWindow(const std::string& name) override {
        opened.push_back(name);
        return 5;
    }
    void shellOpenFile(const std::string& path) override { openedFiles.push_back(path); }
    std::string currentTarget() override { return current; }
    std::vector<std::string> activeTargets() override { return active; }
    bool hasTargetManager() override { return targetManager; }
    std::optional<std::string> targetSysVar(const std::string& target, const std::string& name) override {
        // The key joins target and variable with a dot, so variable X of target T is stored as
        // "T.X". A variable that is not there gives no value, which differs from an empty one.
        auto it = sysVars.find(target + "." + name);
        return it == sysVars.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool queueCommand(const std::string& target, const std::string& line) override {
        // The line is recorded even when it is refused: an empty target leaves ">line" in the list
        // and returns false.
        queued.push_back(target + ">" + line);
        return !target.empty();
    }

    std::vector<std::string> sysLines;
    std::vector<std::pair<KivPlugInBox, std::string>> boxes;
    bool answerYes = true;
    bool hasTools = true;
    std::map<std::string, std::vector<KivPlugInMenuItem>> popups;
    std::map<int, std::string> helpItems;
    std::vector<std::string> opened, openedFiles, queued, active;
    std::string current;
    bool targetManager = false;
    std::map<std::string, std::string> sysVars;

private:
    std::string folder_;
};

class FakeEmu : public OrvEmuBase {
public:
    const char* InterfaceName() override { return "IOrvEmu"; }
    std::uint32_t CpuGo() override {
        ++goCalls;
        return ORV_EMU_OK;
    }
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        // Each byte is the low byte of its own address, so a wrong offset or length shows in the
        // data. Reading 4 bytes at 0x10FE gives FE FF 00 01.
        for (std::uint32_t i = 0; i < len; ++i)
            buf[i] = static_cast<std::uint8_t>(addr + i);
        return ORV_EMU_OK;
    }
    int goCalls = 0;
};

class FakeTarget : public KivPlugInTarget {
public:
    FakeTarget(std::string name, std::string kind)
        : KivPlugInTarget("FakeTarget"), name_(std::move(name)), kind_(std::move(kind)) {}
    // The shutdown belongs here and not in the base destructor, which runs when emu, the names and
    // the overrides of this class no longer exist.
    ~FakeTarget() { shutdown(); }
    std::string targetName() const override { return name_; }
    std::string selectedTarget() const override { return kind_; }
    bool connected() const override { return isConnected; }
    IOrvEmu* emulator() override { return &emu; }
    bool hasEvaluator() const override { return evaluator; }
    std::optional<std::uint32_t> evaluate(const std::string& text) override {
        if (text == "bad")
            return std::nullopt;
        // Base 0 takes the number format from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
        // Only "bad" stands for a failed evaluation; other text must start with a number, because
        // stoul throws otherwise.
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    }
    std::optional<std::uint32_t> evaluateAddress(const std::string& text) override { return evaluate(text); }
    bool hasShell() const override { return shell; }
    bool runCommand(const std::string& command, std::ostream* output) override {
        // The command is recorded and the prepared output written before the result is decided, so
        // "fail" also leaves both behind. The output stream may be null.
        commands.push_back(command);
        if (output != nullptr)
            *output << shellOutput;
        return command != "fail";
    }
    bool queueCommand(const std::string& line) override {
        queuedLines.push_back(line);
        return true;
    }
    // Mask 1 reads age1, and any other mask reads age4.
    std::uint32_t stateAge(std::uint32_t mask) const override { return mask == 1 ? age1 : age4; }
    int cpuRunning() const override { return running; }
    const void* globalSymbolsObject() const override { return symbols; }

    FakeEmu emu;
    bool isConnected = true;
    bool evaluator = true;
    bool shell = false;
    std::string shellOutput;
    std::vector<std::string> commands, queuedLines;
    std::uint32_t age1 = 0, age4 = 0;
    int running = 0;
    const void* symbols = nullptr;

private:
    std::string name_, kind_;
};

class RecordingCommandSet : public KivPlugInCommandSet {
public:
    void addCommand(const std::string& name) override { commands.push_back(name); }
    // Removes every entry of that name, so a command added twice is gone after one call.
    void removeCommand(const std::string& name) override { std::erase(commands, name); }
    std::vector<std::string> commands;
};

// The program folder of one test, with the settings store connected to the process-wide gate.
class PlugInFixture {
public:
    PlugInFixture() {
        std::filesystem::copy_file(std::string(KIV_TEST_DATA_DIR) + "/def/plugin/DefPlugIn.def",
                                   folder.file("DefPlugIn.def"));
        std::filesystem::copy_file(std::string(KIV_TEST_DATA_DIR) + "/def/check/DefSelf.def",
                                   folder.file("DefSelf.def"));
        environment = std::make_shared<RecordingEnvironment>(folder.path().string());
        // Clears what an earlier test left in the shared service before the new environment goes
        // in.
        KivPlugInServ::resetForTests();
        KivPlugInServ::setEnvironment(environment);
        kivConfigGate.connect(&config);
    }
    ~PlugInFixture() {
        // The service is reset while its environment is still set. The gate is disconnected in the
        // destructor body, before the members go, because it was given the address of config.
        KivPlugInServ::resetForTests();
        KivPlugInServ::setEnvironment(nullptr);
        kivConfigGate.disconnect();
    }

    // Copies a test plug-in library into the folder under the name the definition gives.
    void copyLibrary(const std::string& library, const std::string& subFolder = {}) {
        std::filesystem::path to = folder.path() / subFolder / (library + ".so");
        std::filesystem::create_directories(to.parent_path());
        // Overwriting allows the same library to be copied twice; without it the second copy would
        // throw.
        std::filesystem::copy_file(std::string(KIV_TESTLIB_DIR) + "/" + library + ".so", to,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Writes a plug-in definition; body holds the fields after Ident.
    std::string writeDef(const std::string& file, const std::string& body) {
        std::filesystem::path path = folder.path() / file;
        std::filesystem::create_directories(path.parent_path());
        // The stream closes when the function returns, so the definition is complete on disk
        // before the caller loads it.
        std::ofstream out(path);
        out << "Ident = \"DefPlugIn\";\n" << body;
        return path.string();
    }

    std::string logText() const {
        // A log that was never written reads as an empty string, not as an error.
        std::ifstream in(folder.file("plugin.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The order of the members matters: the profile takes its path from folder and config uses the
    // profile. Destruction runs backwards, so the folder outlives both.
    TempFolder folder;
    std::shared_ptr<RecordingEnvironment> environment;
    platform::Profile profile{folder.file("test.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};
