/*
 * Drives TermCaptureLog and saveTerminalText against real files and compares the bytes they leave
 * on disk. Each fixture test works in a temporary folder that is made before it and removed after
 * it. Since the records carry the current time, file content passes through readFile and then
 * withoutTimes before it is compared with a fixed text. Errors come back as strings, and an empty
 * string means success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "KivTerm/TermCaptureLog.h"

namespace {

// Binary mode keeps the \r\n pairs as they are in the file, so the tests can tell them from a
// plain \n.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The records without their times.
std::string withoutTimes(std::string text) {
    for (const char* record :
         {"*** Log started at ", "*** Log paused at ", "*** Log closed at ", "*** Saved at "}) {
        // The search goes on one character after the last hit, so repeated records are all
        // changed. A record without a closing \r\n would lose everything after it, as the length
        // then reaches to the end of the text.
        for (std::size_t at = text.find(record); at != std::string::npos; at = text.find(record, at + 1)) {
            const std::size_t end = text.find("\r\n", at);
            text.replace(at + std::strlen(record), end - at - std::strlen(record), "T");
        }
    }
    return text;
}

class CaptureFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's files.
        folder = std::filesystem::temp_directory_path() / ("kivterm-capture-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(CaptureFiles, RecordsStartPauseAndCloseAroundTheText) {
    const std::string path = (folder / "capture.log").string();
    TermCaptureLog log;
    EXPECT_EQ(log.title("T1:command.1"), "T1:command.1");
    EXPECT_EQ(log.select(path), "");
    EXPECT_EQ(log.title("T1:command.1"), "T1:command.1 - logging to file " + path);
    log.write(">dir\r\n");
    log.off();
    EXPECT_EQ(log.title("T1:command.1"), "T1:command.1 - logging to file " + path + " (paused)");
    log.write("not kept");
    log.on();
    log.write("kept");
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(log.title("T1:command.1"), "T1:command.1");
    EXPECT_EQ(withoutTimes(readFile(path)), "*** Log started at T\r\n>dir\r\n*** Log paused at T\r\n"
                                            "*** Log started at T\r\nkept*** Log closed at T\r\n");
}

TEST_F(CaptureFiles, UnopenableFilesAreReported) {
    TermCaptureLog log;
    const std::string bad = (folder / "missing" / "x.log").string();
    EXPECT_NE(log.select(bad).find("Cannot open " + bad), std::string::npos);
    EXPECT_FALSE(log.capturing());
    ui::LineBuffer lines;
    EXPECT_NE(saveTerminalText(lines, bad).find("Cannot open"), std::string::npos);
}

TEST_F(CaptureFiles, SaveEndsAnIncompletePromptWithCarriageReturn) {
    ui::LineBuffer lines;
    // Finished lines are saved with \n alone; just the unfinished ">" gets \r\n.
    lines.putText("one\ntwo\n>", lines.defaultAttributeSource());
    const std::string path = (folder / "saved.log").string();
    EXPECT_EQ(saveTerminalText(lines, path), "");
    EXPECT_EQ(withoutTimes(readFile(path)), "*** Saved at T\r\none\ntwo\n>\r\n");
}

TEST(TerminalTitles, BaseTitleEndsBeforeTheFirstBlank) {
    EXPECT_EQ(terminalBaseTitle("T1:command.1 - logging to file x"), "T1:command.1");
    // A blank at position 0 does not end the title, otherwise the result would be empty.
    EXPECT_EQ(terminalBaseTitle(" odd"), " odd");
    EXPECT_EQ(terminalBaseTitle("plain"), "plain");
}

} // namespace
