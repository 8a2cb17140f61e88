// Reading user register-definition files into an activated module target.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KresOrvSym.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvSym.h"
#include "platform/MessageSink.h"

namespace {

// Both suites below use this kind, so the activated target and the one without a register manager
// differ only in their state.
const KivTargetKind loadRegKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

std::string fixture(const char* name) {
    return std::string(KIV_TEST_DATA_DIR) + "/regs/" + name;
}

// Member order matters here: target is declared last, so it is destroyed first, while the
// definitions manager, the system-log collector and the recorders it reports to still exist.
class KivTargetLoadRegTest : public ::testing::Test {
protected:
    KivTargetLoadRegTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        // The definitions pointer is static, shared by all targets of the class. It must be set
        // before connect() and cleared before manager goes away, which the destructor does.
        KivTargetOrvEmu::setDefinitions(&manager);
        // The sink is process-wide and the lambda captures this fixture, so the former sink is
        // kept and put back in the destructor. Every box is recorded and answered with Cancel.
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerCancel);
        });
        target.setSystemLog(&SystemLogLines::write, &systemLog);
    }
    ~KivTargetLoadRegTest() override {
        platform::setMessageSink(previous);
        KivTargetOrvEmu::setDefinitions(nullptr);
    }
    // A CPU-definition fixture of tests/data/cpu replaces the shipped one.
    void activate(const char* cpuFixture = nullptr) {
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        // An ASSERT macro returns from the function it stands in, so this helper has to be void. A
        // failure ends activate() only, and the calling test goes on to its own checks.
        ASSERT_EQ(target.connect(false), 1);
        if (cpuFixture != nullptr) {
            std::string error;
            auto cpu = manager.load((std::string(KIV_TEST_DATA_DIR) + "/cpu/" + cpuFixture).c_str(), &error);
            ASSERT_TRUE(cpu) << error;
            // The replacement goes in between connect() and activate(), so that activation builds
            // the registers from the fixture's definitions.
            target.setCpuDef(std::move(cpu));
        }
        // Drops what connect() logged, so that loadLines() starts with the activation itself.
        systemLog.clear();
        ASSERT_EQ(target.activate(true), 1);
    }
    // The system-log lines of loading; the CPU layer's status thread writes its own meanwhile, and
    // activation reports which trace the target has.
    std::vector<std::string> loadLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : systemLog.lines())
            if (line.find("CPU status") == std::string::npos &&
                line.find(": Trace module ") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Asks the target on each call instead of keeping a pointer, because one test deactivates and
    // activates the target again. It needs an activated target: the result is dereferenced
    // unchecked.
    KivRegManager& registers() { return *target.regManager(); }
    // The register of that name in the manager, with its first group; false when there is none.
    bool registerNamed(const char* name, RegDef& reg, std::string* group = nullptr) {
        // A negative index ends the walk. An index for which getRegister() returns 0 is passed
        // over like one with another name.
        for (int i = registers().firstRegister(); i >= 0; i = registers().nextRegister(i)) {
            if (registers().getRegister(i, &reg) == 0 || std::string(reg.name) != name)
                continue;
            int index = -1;
            char text[40] = "";
            if (group != nullptr && registers().getMembership(i, 0, &index) != 0)
                registers().getGroupName(index, text, sizeof text);
            // A register without a group still overwrites *group, with an empty text, so a value
            // from an earlier call cannot pass for an answer.
            if (group != nullptr)
                *group = text;
            return true;
        }
        return false;
    }
    // Asks the symbol side and not the register manager, so a test can check that a loaded
    // register has reached both. Valid only while the target is activated.
    bool peripheralKnows(const char* name) {
        KivExprValue key;
        return target.activation()->devSymAcc->parseKey(&key, name);
    }

    ProgramLogCapture log;
    RecordingGuiRequests gui;
    DefManager manager{KIV_BIN_DIR};
    std::vector<platform::MessageRequest> boxes;
    platform::MessageSink previous;
    SystemLogLines systemLog;
    KivTargetOrvEmu target{"U1", loadRegKind};
};

// Warnings do not stop the load: a record that is misaligned, oddly sized, too long in its name or
// duplicated still counts as loaded. The record for the system register PC is the one left out.
TEST_F(KivTargetLoadRegTest, DefinitionsWarnAndLoadOneByOne) {
    // Code and data apart, so each register's space shows which memory its record named.
    activate("split.def");
    std::ostringstream out;
    const std::string file = fixture("user.def");
    ASSERT_TRUE(target.loadreg(file.c_str(), &out));
    const std::string text = out.str();
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";
    // Each expected text is searched on its own, so the order of the warnings is not fixed here.
    // The PC warning carries no file and line position, unlike the others.
    for (const std::string& expected :
         {file + "(4): Warning: Duplicated register name UART_CTRL.\nThis definition overwrites the previous "
                 "definition of this register.\n",
          file + "(5): Warning: Address of 16-bit register Status16 is not word aligned.\n",
          file + "(7): Warning: Address of 32-bit register Wide is not dword aligned.\n",
          file + "(8): Warning: Incorrect register Odd size (allowed sizes: 8, 16 or 32).\n",
          file + "(9): Warning: Too long register name " + longName + ".\nTruncated to 39 characters\n",
          file + "(10): Warning: Duplicated register name ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm.\n",
          std::string("Warning: System register PC ignored (cannot be re-defined).\n")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    // Status8 loads without any warning; the symbol lookup further down shows that it was not
    // simply dropped.
    EXPECT_EQ(text.find("Status8"), std::string::npos);
    // Eight records were loaded, but two of them replaced an earlier one of the same name, which
    // leaves the 8 - 2 = 6 registers counted below.
    EXPECT_EQ(loadLines(), std::vector<std::string>{"8 registers loaded from " + file + " file"});
    // A later definition of a name, also one that is the same once cut, replaces the earlier one.
    EXPECT_EQ(registers().getRegisterCount(), 6);
    RegDef reg;
    std::string group;
    ASSERT_TRUE(registerNamed("UART_CTRL", reg, &group));
    EXPECT_EQ(group, "Serial");
    EXPECT_EQ(reg.space, 6u);
    EXPECT_EQ(reg.address, 0x20000004u);
    ASSERT_TRUE(registerNamed("Odd", reg));
    EXPECT_EQ(reg.space, 5u);
    // The size of 24 bits is kept as written although the warning lists only 8, 16 and 32.
    EXPECT_EQ(reg.size, 24u);
    // Looked up by the cut name, the register has the address of the later definition, so
    // truncation happens before the check for duplicates.
    ASSERT_TRUE(registerNamed(longName.substr(0, 39).c_str(), reg));
    EXPECT_EQ(reg.address, 0x20001024u);
    EXPECT_TRUE(peripheralKnows("Status8"));
    EXPECT_FALSE(peripheralKnows("PC"));
    // A file given by name does not become the one reloaded at every activation.
    std::string property;
    // getProperty() returns false here because the property was never created, which is different
    // from one holding an empty text.
    EXPECT_FALSE(target.getProperty("UserFile", property));
}

// Modules name addresses of peripheral registers through the target's symbol service.
TEST_F(KivTargetLoadRegTest, RegistersNameTheirAddressesForModules) {
    activate();
    IOrvSym& service = *target.activation()->symbolService;
    char name[ORV_SYM_NAME_SIZE] = {};
    std::uint32_t start = 0;
    EXPECT_EQ(service.FindSymbolName(0x20001001, ORV_SYM_REGISTER, &start, 0, name), 0u); // none yet
    const std::string file = fixture("user.def");
    ASSERT_TRUE(target.loadreg(file.c_str(), nullptr));
    // An answer of 0 means that no register was found; the name and the start address must then
    // stay as the caller left them.
    struct Case {
        std::uint32_t address;
        std::uint32_t answer;
        const char* name;
    } cases[] = {
        {0x20001001, 0x1400, "Status16"},                                // the first of two at one address
        {0x00000100, 0x1400, "Odd"},                                     // the lowest
        {0x20001024, 0x1400, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm"}, // the name cut
        {0x20001020, 0, ""}, // replaced by the one of the same cut name
        {0x20001003, 0, ""}, // inside the span, but no register there
        {0x20003000, 0, ""}, // above it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are reset before each lookup, so that a miss cannot pass on what the
        // previous hit left behind.
        name[0] = 0;
        start = 0;
        EXPECT_EQ(service.FindSymbolName(c.address, ORV_SYM_REGISTER | ORV_SYM_EXACT, &start, 0, name),
                  c.answer);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(start, c.answer != 0 ? c.address : 0u);
    }
    // Only when asked for.
    EXPECT_EQ(service.FindSymbolName(0x20001001, ORV_SYM_DATA, &start, 0, name), 0u);
}

// The file is read during activation, so the property has to be set before activate(). The result
// is the same log line as for a file loaded by command, and no message box.
TEST_F(KivTargetLoadRegTest, UserFileIsReloadedSilentlyAtActivation) {
    target.setProperty("UserFile", fixture("user.def"));
    activate();
    EXPECT_EQ(loadLines(),
              std::vector<std::string>{"8 registers loaded from " + fixture("user.def") + " file"});
    EXPECT_TRUE(peripheralKnows("Wide"));
    std::string value;
    // The test never set UserFileAsk, so finding "yes" shows that the target stored it itself.
    ASSERT_TRUE(target.getProperty("UserFileAsk", value));
    EXPECT_EQ(value, "yes");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KivTargetLoadRegTest, RefusedFilesLoadNothing) {
    activate();
    // An empty file is no failure: loadreg() returns true, prints nothing and adds nothing. The
    // other two return false and explain themselves in the output.
    struct Case {
        const char* file;
        bool result;
        std::string output;
    } cases[] = {
        {"empty.def", true, ""},
        {"cpu.def", false,
         "ERROR: System file with CPU definitions cannot be loaded by loadreg. Choose different core.\n"},
        {"missing.def", false, fixture("missing.def") + " file cannot be opened\n"},
    };
    systemLog.clear();
    // The change count is the baseline for every row. It would move even if a register were added
    // and removed again, which a plain register count would not show.
    const std::uint32_t changes = registers().getChangeCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ostringstream out;
        EXPECT_EQ(target.loadreg(fixture(c.file).c_str(), &out), c.result);
        EXPECT_EQ(out.str(), c.output);
        EXPECT_EQ(registers().getChangeCount(), changes);
    }
    // Only the refused CPU file reaches the system log; the missing file is reported to the output
    // stream alone.
    EXPECT_EQ(loadLines(),
              std::vector<std::string>{"ERROR: System file with CPU definitions cannot be loaded by "
                                       "loadreg. Choose different core."});
    std::ostringstream out;
    EXPECT_FALSE(target.loadreg(fixture("broken.def").c_str(), &out));
    const std::string error = out.str();
    EXPECT_NE(error.find("(2): (col="), std::string::npos) << error;
    EXPECT_NE(error.find(" - syntax error: "), std::string::npos) << error;
    // Errors go to the main thread's box, never from this thread.
    EXPECT_TRUE(boxes.empty());
    // Three files failed but two requests were recorded, so a failure does not always come with a
    // request.
    EXPECT_EQ(gui.ofCode(24).size(), 2u);
}

// A broken user file does not make activation fail, as activate() asserts a result of 1. The
// property stays defined but is emptied, so the next activation has no file to read.
TEST_F(KivTargetLoadRegTest, AFailedReloadForgetsTheUserFile) {
    target.setProperty("UserFile", fixture("broken.def"));
    activate();
    // The starting text differs from the expected one, so the empty value must really have been
    // written.
    std::string value = "unchanged";
    ASSERT_TRUE(target.getProperty("UserFile", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(gui.ofCode(24).size(), 1u);
    EXPECT_TRUE(boxes.empty());
}

// Everything of a user register the manager keeps, but its space: a saved file names no memory.
std::string describe(KivRegManager& registers, int i) {
    RegDef reg;
    if (registers.getRegister(i, &reg) == 0)
        return "none";
    std::ostringstream text;
    // The casts print the size as a number even where the field is a character type. The stream
    // switches to hex and back to decimal around each value, since the base stays in force until
    // changed.
    text << reg.name << " @" << std::hex << reg.address << " size " << std::dec << int(reg.size) << " flags "
         << std::hex << reg.flags << " init " << reg.init << std::dec << " array " << reg.arraySize
         << " help '" << registers.getRegisterHelp(i) << "'";
    for (int f = 0; f < registers.getFieldCount(i); ++f) {
        RegFieldDef field;
        registers.getField(i, f, &field);
        text << " field " << field.name << " " << std::hex << field.access << std::dec;
        // A range with a count of 0 is an unused slot. Others print as first bit and count, so
        // {5,3} stands for bits 5 to 7.
        for (const RegBitRange& r : field.ranges)
            if (r.count != 0)
                text << " {" << int(r.first) << "," << int(r.count) << "}";
        text << " '" << registers.getFieldHelp(i, f) << "'";
    }
    for (int m = 0, group = 0; registers.getMembership(i, m, &group) != 0; ++m) {
        char name[40];
        registers.getGroupName(group, name, sizeof name);
        text << " group " << name;
    }
    return text.str();
}

// Collects the registers strictly younger than age, in manager order. That order is part of the
// result, so two lists compare equal only if the registers also follow each other in the same way.
std::vector<std::string> describeAfter(KivRegManager& registers, std::uint32_t age) {
    std::vector<std::string> all;
    for (int i = registers.firstRegister(); i >= 0; i = registers.nextRegister(i))
        if (registers.getRegisterAge(i) > age)
            all.push_back(describe(registers, i));
    return all;
}

// A processor's memory-mapped registers, a user file reloaded at activation and one loaded by command
// all reach the register symbols through the manager; the user's registers saved and reloaded are the same.
TEST_F(KivTargetLoadRegTest, RegisterFilesRoundTripThroughTheManager) {
    TempFolder folder;
    const std::string userFile = folder.file("mine.usr");
    // A copy in a temporary folder is used because the registers are saved later, and the shared
    // fixture must stay as it is.
    std::filesystem::copy_file(fixture("uart.def"), userFile);
    target.setProperty("UserFile", userFile);
    activate("fields.def");
    KivSymAccWithWrite& peripherals = *target.activation()->devSymAcc;
    std::vector<std::string> names;
    KivExprValue key;
    for (const char* name = peripherals.getFirst(&key, nullptr); name != nullptr;
         name = peripherals.getNext(&key, nullptr))
        names.push_back(name);
    // The processor's own two registers come first, then the two of the user file, in the order
    // they were loaded.
    EXPECT_EQ(names, (std::vector<std::string>{"TCTRL", "TCNT", "UCTRL", "UBUF"}));
    ASSERT_TRUE(peripherals.parseKey(&key, "TCTRL"));
    EXPECT_STREQ(peripherals.getMemberName(&key, 1), "MODE");
    char type[256];
    // getElement() moves the key from the register to its member, which is why the key is parsed
    // afresh before the next register.
    ASSERT_TRUE(peripherals.getElement(&key, 1));
    peripherals.getTypeName(&key, type);
    EXPECT_STREQ(type, "Bits #7-4,2");
    ASSERT_TRUE(peripherals.parseKey(&key, "UCTRL"));
    ASSERT_TRUE(peripherals.getElement(&key, 1));
    peripherals.getTypeName(&key, type);
    // The field is held as first bit 5 and count 3, so its top bit is 5 + 3 - 1 = 7. Its help text
    // follows the colon.
    EXPECT_STREQ(type, "Bits #7-5: Rate");

    ASSERT_TRUE(target.loadreg(fixture("timer2.def").c_str(), nullptr));
    EXPECT_TRUE(peripherals.parseKey(&key, "T2CNT"));
    KivRegManager& registers = *target.regManager();
    EXPECT_EQ(registers.getRegisterCount(), 5);

    // Ages above the processor's own definitions mark the user's registers.
    RegDef reg;
    ASSERT_TRUE(registerNamed("TCTRL", reg));
    // Register 1 is one of the processor's own, and its age is the dividing line. Of the five
    // registers three are younger: UCTRL and UBUF from the user file and T2CNT from the command.
    const std::vector<std::string> users = describeAfter(registers, registers.getRegisterAge(1));
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0],
              "UCTRL @20000100 size 8 flags 40280006 init 81 array 0 help 'UART \"control\"' field TXEN 4 "
              "{0,1} '' field BAUD 6 {5,3} 'Rate' group Serial");
    // describe() leaves the memory space out, so it is remembered here and compared separately
    // after the reload.
    RegDef savedUbuf;
    ASSERT_TRUE(registerNamed("UBUF", savedUbuf));
    EXPECT_NE(savedUbuf.space, 0u);
    target.saveUserRegisters(nullptr);
    // activate(false) takes the target down. The helper after it connects again and puts
    // fields.def back, so only the saved file can bring T2CNT back.
    ASSERT_EQ(target.activate(false), 1);
    activate("fields.def");
    // Taken anew, because the references obtained before the deactivation belong to the activation
    // that has ended.
    KivRegManager& reloaded = *target.regManager();
    EXPECT_EQ(describeAfter(reloaded, reloaded.getRegisterAge(1)), users);
    ASSERT_TRUE(registerNamed("UBUF", reg));
    EXPECT_EQ(reg.space, savedUbuf.space) << "a saved register keeps the memory it was in";
}

// This target was never activated and so has no register manager. loadreg() fails early and keeps
// UserFile, whereas a file that was read and found broken clears it.
TEST(KivTargetLoadRegWithoutManagerTest, NoManagerNoFile) {
    KivTargetOrvEmu target("U2", loadRegKind);
    target.setProperty("UserFile", "x.def");
    EXPECT_FALSE(target.loadreg(nullptr, nullptr));
    std::string value;
    ASSERT_TRUE(target.getProperty("UserFile", value));
    EXPECT_EQ(value, "x.def");
}

} // namespace
