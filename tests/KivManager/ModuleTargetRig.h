#pragma once
// What the module-target tests share: a current folder for one scope, a command set that records the
// lines it is handed, waits for other threads, and a fixture that activates targets on the emulator
// without hardware through the real broker.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CurrentFolder.h"
#include "Eventually.h"
#include "KivCommand/KivComParser.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "core/DefComp.h"
#include "core/DefManager.h"
#include "core/KivGateManager.h"
#include "core/OrvAPILocator.h"
#include "core/TxtScan.h"
#include "platform/MessageSink.h"

inline const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// A command set that only records the lines it is handed, with its name.
class NamedSet final : public KivComParser {
public:
    using KivComParser::KivComParser;
    std::int32_t executeCommand(const char*, KivCommandParams&, KivCommandInput*, std::ostream*) override {
        return 0;
    }
    std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) override {
        {
            std::lock_guard lock(linesLock);
            lines.push_back(name() + ": " + line);
        }
        return KivComParser::execute(line, input, out);
    }
    static std::vector<std::string> seen() {
        std::lock_guard lock(linesLock);
        return lines;
    }
    static void clear() {
        std::lock_guard lock(linesLock);
        lines.clear();
    }
    static inline std::mutex linesLock;
    static inline std::vector<std::string> lines;
};

// A definition fixture of tests/data/cpu, loaded as the program loads a definition: compiled and checked
// against the schema of the program folder.
inline KivDefHolder compileFixture(const char* file) {
    std::string error;
    KivDefHolder tree =
        DefManager(KIV_BIN_DIR).load((std::string(KIV_TEST_DATA_DIR) + "/cpu/" + file).c_str(), &error);
    EXPECT_NE(tree, nullptr) << file << ": " << error;
    return tree;
}

// The server a gate of the registry is connected to, "-" when unconnected, "?" when there is no such gate.
inline std::string connectedTo(const std::string& gate) {
    KivGateBase* found = KivGateManager::instance()->findGate(gate);
    if (found == nullptr)
        return "?";
    return found->connectedServer() != nullptr ? found->connectedServer()->name() : "-";
}

inline std::vector<std::string> registryNames(bool gates) {
    std::vector<std::string> names;
    if (gates)
        KivGateManager::instance()->gateRegistry().forEach(
            [&](const std::string& name, auto*) { names.push_back(name); });
    else
        KivGateManager::instance()->serverRegistry().forEach(
            [&](const std::string& name, auto*) { names.push_back(name); });
    return names;
}

// A target of the shipped Cortex on the emulator without hardware that names no interface, so that it
// gets its link from the connection module; its system log lines go to `lines`.
inline std::unique_ptr<KivTargetOrvEmu> makeConnectingTarget(const char* name,
                                                             std::vector<std::string>& lines) {
    auto target = std::make_unique<KivTargetOrvEmu>(name, orvEmuKind);
    target->setSystemLog(
        [](void* context, std::string_view line) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(line);
        },
        &lines);
    target->setProperty("SelectedTarget", "Cortex");
    target->setProperty("SelectedEmulator", "Voidrel");
    target->setProperty("SelectedInterface", "");
    return target;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ModuleTargetTest : public ::testing::Test {
protected:
    ModuleTargetTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&manager);
        previous = platform::setMessageSink(
            [](const platform::MessageRequest&) { return static_cast<int>(platform::AnswerCancel); });
    }
    ~ModuleTargetTest() override {
        platform::setMessageSink(previous);
        KivTargetOrvEmu::setDefinitions(nullptr);
        KivTargetOrvEmu::setCommandSetFactory(nullptr);
    }
    // Connects the target to the shipped Cortex on the emulator without hardware and activates it.
    // A CPU-definition fixture replaces the shipped one.
    static void activate(KivTargetOrvEmu& target, const char* cpuFixture = nullptr) {
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.connect(false), 1);
        if (cpuFixture != nullptr)
            target.setCpuDef(compileFixture(cpuFixture));
        ASSERT_EQ(target.activate(true), 1);
    }

    ProgramLogCapture log;
    RecordingGuiRequests gui;
    DefManager manager{KIV_BIN_DIR};
    platform::MessageSink previous;
};
