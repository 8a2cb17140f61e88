// The converter run whose database cannot be finished: it says so, writes no database and keeps the one
// an earlier run wrote.

#include "Filverto/FilvertoApp.h"

#include "FilvertoTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The converter as it runs, but the name sort's table is held by another reader once the text is read,
// so that the finishing fails where a short memory would fail it.
class NamesHeldApp : public FilvertoApp {
public:
    bool scanObjectFile(BinaryFile& input, KivDbMk& database, int testLevel, int quietLevel) override {
        const bool scanned = FilvertoApp::scanObjectFile(input, database, testLevel, quietLevel);
        held = database.table(MkNameIndex)->mapToMemory() == 0;
        return scanned;
    }
    bool held = false;
};

const std::string Text = "// demo\r\nModule.0{\r\nname=\"demo\";\r\nlanguage=c;\r\n}\r\n"
                         "Symbol.0{\r\nname=\"main\";\r\naddress=code 0x100;\r\nmodule=@Module.0;\r\n}\r\n";

TEST(ConverterFinishTest, ADatabaseThatCannotBeFinishedIsNotWrittenAndTheEarlierOneStays) {
    WorkFolder work;
    const std::string input = work.file("demo.oxf"), output = work.file("demo.kdb");
    writeText(input, Text);
    writeText(output, "the earlier database");
    std::vector<std::string> args = {"Filverto", "-c", "-o", output, input};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    NamesHeldApp app;
    testing::internal::CaptureStdout();
    int code = -1;
    if (app.run(int(argv.size()), argv.data()))
        code = app.process();
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(app.held) << said;
    EXPECT_EQ(code, 2) << said;
    EXPECT_NE(said.find("Cannot read nameindex array into memory\n"), std::string::npos) << said;
    EXPECT_NE(said.find("ERROR: " + output + " not written: the symbol database could not be finished\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Saving"), std::string::npos) << said;
    EXPECT_EQ(readText(output), "the earlier database");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo.kdb", "demo.oxf"}));
}

} // namespace
