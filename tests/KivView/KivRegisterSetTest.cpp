// Register-set files: the reader's grammar, the file the window writes, and loading, updating and
// comparing a window's rows from a file.

#include "KivView/KivRegisterSetFile.h"
#include "SfrRig.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include "Regex.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr std::uint32_t SET_RW = REG_READ | REG_WRITE;
const std::string fixtures = std::string(KIV_TEST_DATA_DIR) + "/regs/rse/";

TEST(RegisterSetLine, AcceptsEntriesAndIgnoresTheRest) {
    const struct {
        const char* line;
        const char* name;  // null: ignored
        const char* value; // null: no value
    } cases[] = {
        {"CTRL = 0x12", "CTRL", "0x12"},
        {"  R_1=0XaF ; comment", "R_1", "0XaF"},
        {"A = 1.5e3", "A", "1.5e3"},
        {"A = -", "A", "-"},
        {"A = 7.", "A", "7."},
        {"A = 1e", "A", "1e"},
        {"A = +3E-2\t", "A", "+3E-2"},
        {"A", "A", nullptr},
        {"A ; no value", "A", nullptr},
        {";@@Register@@: STAT = 0x07", "STAT", "0x07"},
        {";@@Register@@:DEMAND", "DEMAND", nullptr},
        {"; a comment", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"A =", nullptr, nullptr},
        {"A = 0xZZ", nullptr, nullptr},
        {"A = 0x", nullptr, nullptr},
        {"A = -0x5", nullptr, nullptr},
        {"A = .5", nullptr, nullptr},
        {"A = 5 6", nullptr, nullptr},
        {"A B", nullptr, nullptr},
        {"A-B = 1", nullptr, nullptr},
        {"1A = 1", nullptr, nullptr},
        {"A = abc", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = parseRegisterSetLine(c.line);
        ASSERT_EQ(entry.has_value(), c.name != nullptr) << c.line;
        if (!entry)
            continue;
        EXPECT_EQ(entry->name, c.name) << c.line;
        ASSERT_EQ(entry->value.has_value(), c.value != nullptr) << c.line;
        if (c.value) {
            EXPECT_EQ(*entry->value, c.value) << c.line;
        }
    }
}

TEST(RegisterSetFile, ReportsFilesThatCannotBeReadAndFilesWithoutEntries) {
    std::string error;
    auto none = [](int, const std::string&, const std::optional<std::string>&) { return true; };
    EXPECT_FALSE(readRegisterSetFile("/nonexistent/a.rse", none, error));
    EXPECT_EQ(error, "Cannot open /nonexistent/a.rse file");
    EXPECT_FALSE(readRegisterSetFile(fixtures + "no-entries.rse", none, error));
    EXPECT_EQ(error, "File " + fixtures + "no-entries.rse - incorrect format");
    auto stop = [](int, const std::string&, const std::optional<std::string>&) { return false; };
    EXPECT_FALSE(readRegisterSetFile(fixtures + "set.rse", stop, error));
    EXPECT_EQ(error, "");
}

TEST(RegisterSetFile, ALongLineIsSkippedAndTheEntriesAfterItStillLoad) {
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(readRegisterSetFile(
        fixtures + "long-line.rse",
        [&](int n, const std::string& name, const std::optional<std::string>& value) {
            names.push_back(std::to_string(n) + name + "=" + value.value_or(""));
            return true;
        },
        error));
    EXPECT_EQ(names, (std::vector<std::string>{"0CTRL=0x1", "1REST=0x22"}));
}

class KivRegisterSetTest : public ::testing::Test {
protected:
    KivRegisterSetTest() : rig("KivRegisterSetTest" + std::to_string(++serial)) {
        rig.add("CTRL", 0x10, 16, SET_RW | REG_RESTORE);
        rig.add("STAT", 0x20, 8, REG_READ | REG_RESTORE);
        rig.add("REST", 0x24, 32, SET_RW | REG_RESTORE);
        rig.add("INITREG", 0x28, 32, SET_RW | REG_INIT, {}, 0x55);
        rig.add("FLT", 0x30, 32, SET_RW | REG_DISP_FLOAT | REG_RESTORE);
        rig.add("DEMAND", 0x40, 32, REG_READ | REG_ONDEMAND);
        rig.add("PLAIN", 0x44, 32, SET_RW);
        rig.add("NOSAVE", 0x48, 32, SET_RW | REG_NOSAVE);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const KivSfrElem& row : rig.model.rows())
            out.push_back(row.name);
        return out;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string file = folder.file(name);
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    static inline int serial = 0;
    TempFolder folder;
    SfrRig rig;
};

TEST_F(KivRegisterSetTest, LoadRebuildsTheRowsAndRestoresValues) {
    rig.model.addOrUpdateRow("PLAIN");
    rig.put<std::uint32_t>(0x28, 0x1234);
    rig.put<std::uint8_t>(0x20, 0x33);
    ASSERT_TRUE(rig.model.loadRegisterSet(fixtures + "set.rse", 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"CTRL", "DEMAND", "FLT", "INITREG", "REST", "STAT"}));
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0x42);
    EXPECT_EQ(rig.text("CTRL"), "0x0042");
    EXPECT_EQ(rig.get<std::uint32_t>(0x24), 5u);
    EXPECT_EQ(rig.text("REST"), "5");
    // The init value, whatever the file says.
    EXPECT_EQ(rig.get<std::uint32_t>(0x28), 0x55u);
    EXPECT_EQ(rig.text("INITREG"), "0x55");
    // A read-only register is loaded into the window but not written.
    EXPECT_EQ(rig.get<std::uint8_t>(0x20), 0x33);
    EXPECT_EQ(rig.text("STAT"), "0x33");
    EXPECT_EQ(rig.get<float>(0x30), 1500.0f);
    EXPECT_EQ(rig.model.rseFlags(), KivSfrModel::rseLoaded);
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1 " + fixtures + "set.rse");
    rig.select("CTRL");
    rig.model.deleteRow();
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1");
}

TEST_F(KivRegisterSetTest, AFloatValueThatIsNotANumberIsSkipped) {
    rig.model.addOrUpdateRow("FLT");
    rig.put<float>(0x30, 2.0f);
    for (const char* value : {"-", "7.", "1e"}) {
        ASSERT_TRUE(rig.model.loadRegisterSet(write("f.rse", std::string("FLT = ") + value + "\n"), 1));
        EXPECT_EQ(rig.get<float>(0x30), 2.0f) << value;
    }
    ASSERT_TRUE(rig.model.loadRegisterSet(write("f.rse", "FLT = 7.\nFLT = 1.25\n"), 1));
    EXPECT_EQ(rig.get<float>(0x30), 1.25f);
}

TEST_F(KivRegisterSetTest, UpdateWritesOnlyTheRowsShown) {
    rig.model.addOrUpdateRow("REST");
    ASSERT_TRUE(rig.model.loadRegisterSet(write("u.rse", "CTRL = 0x7\nREST = 0x9\n"), 1));
    EXPECT_EQ(names(), std::vector<std::string>{"REST"});
    EXPECT_EQ(rig.get<std::uint32_t>(0x24), 9u);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0);
    EXPECT_EQ(rig.model.rseFlags(), 0u);
}

TEST_F(KivRegisterSetTest, FailuresLeaveTheWindowUnchanged) {
    rig.model.addOrUpdateRow("REST");
    EXPECT_FALSE(rig.model.loadRegisterSet(fixtures + "no-entries.rse", 0));
    EXPECT_EQ(rig.host.messages.back(),
              "Register Set Error|File " + fixtures + "no-entries.rse - incorrect format");
    EXPECT_FALSE(rig.model.loadRegisterSet(folder.file("missing.rse"), 0));
    EXPECT_EQ(rig.host.messages.back(),
              "Register Set Error|Cannot open " + folder.file("missing.rse") + " file");
    EXPECT_EQ(names(), std::vector<std::string>{"REST"});
    EXPECT_EQ(rig.model.rseFile(), "");
}

TEST_F(KivRegisterSetTest, SavedFileHasTheFormatAndLoadsBack) {
    for (const char* name : {"NOSAVE", "DEMAND", "STAT", "PLAIN", "CTRL"})
        rig.model.addOrUpdateRow(name);
    rig.put<std::uint16_t>(0x10, 0xBEEF);
    rig.put<std::uint8_t>(0x20, 0x5);
    rig.put<std::uint32_t>(0x44, 0x10);
    rig.model.refreshAll(KivSfrModel::TextOnly);
    const std::string file = folder.file("saved.rse");
    ASSERT_TRUE(rig.model.saveRegisterSet(file, "my set"));
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Regex expected(";@@RseFile@@: my set\n"
                         "; Automatically generated - do not edit\n"
                         "; File generated on \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\n"
                         "\n"
                         "CTRL = 0xBEEF\n"
                         ";@@Register@@: DEMAND\n"
                         ";@@Register@@: NOSAVE\n"
                         "PLAIN = 0x00000010\n"
                         ";@@Register@@: STAT = 0x05\n"
                         "\n; End of register set file\n\n");
    EXPECT_TRUE(regexMatch(text, expected)) << text;
    EXPECT_EQ(rig.model.rseFile(), file);

    // Compared with itself: the same; after a change: the difference, also on the clipboard.
    ASSERT_TRUE(rig.model.loadRegisterSet(file, 2));
    EXPECT_EQ(rig.host.messages.back(), "Compare results|All registers are same");
    EXPECT_EQ(rig.host.clipboard, "");
    rig.put<std::uint16_t>(0x10, 0x1);
    rig.model.refreshAll(KivSfrModel::Compare);
    ASSERT_TRUE(rig.model.loadRegisterSet(file, 2));
    const std::string difference = "Differences:\n    CTRL CURRENT=0x0001 FILE=0xBEEF";
    EXPECT_EQ(rig.host.messages.back(), "Compare results|" + difference);
    EXPECT_EQ(rig.host.clipboard, difference);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 1);
}

TEST_F(KivRegisterSetTest, AutomaticLoadingAsksFirstAndLoadsWhenTheWindowOpens) {
    rig.host.answers = {false, true};
    rig.model.toggleAutoLoad();
    EXPECT_EQ(rig.model.rseFlags(), 0u);
    EXPECT_EQ(rig.host.messages.back().rfind("WARNING - Automatic RSE loading mode set|\nWARNING!", 0), 0u);
    rig.model.toggleAutoLoad();
    EXPECT_EQ(rig.model.rseFlags(), KivSfrModel::rseAutoLoad);
    rig.model.toggleAutoLoad(); // off without a question
    EXPECT_EQ(rig.host.messages.size(), 2u);

    // Kept with the window's settings: the next window opens with the set instead of its saved list.
    platform::Profile profile(folder.file("kiv.ini"));
    KivConfig config("KivRegisterSetTest.config", "GLOBAL", profile);
    kivConfigGate.connect(&config);
    rig.host.answers = {true};
    rig.model.toggleAutoLoad();
    rig.model.addOrUpdateRow("PLAIN");
    rig.model.setRseFile(write("auto.rse", "CTRL = 0x0033\nREST\n"));
    rig.model.saveSettings();
    {
        SfrRig other("KivRegisterSetTest.other" + std::to_string(serial));
        other.add("CTRL", 0x10, 16, SET_RW | REG_RESTORE);
        other.add("REST", 0x24, 32, SET_RW | REG_RESTORE);
        other.add("PLAIN", 0x44, 32, SET_RW);
        other.model.loadSettings();
        EXPECT_EQ(other.model.findRow("PLAIN"), -1);
        EXPECT_EQ(other.get<std::uint16_t>(0x10), 0x33);
        EXPECT_EQ(other.model.rseFlags(), KivSfrModel::rseAutoLoad | KivSfrModel::rseLoaded);
        const int reads = other.universe.source().reads;
        other.model.onTimer();
        EXPECT_EQ(other.universe.source().reads, reads);
    }
    kivConfigGate.disconnect();
}

} // namespace
