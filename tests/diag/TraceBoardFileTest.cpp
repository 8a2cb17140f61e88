// The trace-board programming file: its header checks with their texts, the payload read back through
// the scrambling, and the working SVF file made beside it; the hardware model names.

#include "diag/Sondrel/TraceBoardFile.h"
#include "TempFolder.h"
#include "diag/Sondrel/HwModelName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace sondrel;

const std::string Svf = "SIR 8 TDI (01);\nSDR 32 TDI (00000000) TDO (0A5F00D1);\n";

TraceBoardHeader header() {
    TraceBoardHeader h;
    h.magic = TRACE_BOARD_MAGIC;
    h.payloadVersion = 3;
    // The writer stores the date and time as BCD digits, which the hexadecimal format shows as written.
    h.date = 0x2026u << 16 | 0x05u << 8 | 0x17u;
    h.time = 0x14u << 8 | 0x30u;
    return h;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(TraceBoardFile, ReadsBackWhatTheWriterStored) {
    TempFolder folder;
    const std::string path = folder.file("etm.bin");
    writeFile(path, writeTraceBoardImage(header(), Svf));
    TraceBoardHeader h;
    std::vector<std::uint8_t> payload;
    std::ostringstream log;
    ASSERT_EQ(readTraceBoardFile(path.c_str(), &log, h, payload), 1) << log.str();
    EXPECT_EQ(std::string(payload.begin(), payload.end()), Svf);
    EXPECT_EQ(h.payloadVersion, 3u);
    EXPECT_EQ(h.length, Svf.size());
    EXPECT_EQ(log.str(), "");
}

TEST(TraceBoardFile, RefusalsNameTheFile) {
    TempFolder folder;
    const std::string path = folder.file("etm.bin");
    const auto good = writeTraceBoardImage(header(), Svf);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    auto versionOne = good;
    versionOne[4] = 1;
    auto badMagic = good;
    badMagic[3] = 0x1B;
    auto corrupted = good;
    corrupted[40] ^= 0x01;
    auto tooLong = good;
    tooLong[20] = static_cast<std::uint8_t>(good.size()); // more than the file holds past its header
    auto huge = good;
    huge[23] = 0xFF;
    const Case cases[] = {
        {"format version 1", versionOne, "File \"" + path + "\" format version 1 is not supported\n"},
        {"signature", badMagic, "File \"" + path + "\" has wrong signature\n"},
        {"changed payload", corrupted, "File \"" + path + "\" is corrupted\n"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
         "Error reading file \"" + path + "\"\n"},
        {"length beyond the file", tooLong, "Error reading file \"" + path + "\"\n"},
        {"length of gigabytes", huge, "Error reading file \"" + path + "\"\n"},
    };
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        TraceBoardHeader h;
        std::vector<std::uint8_t> payload;
        std::ostringstream log;
        EXPECT_EQ(readTraceBoardFile(path.c_str(), &log, h, payload), 0) << c.what;
        EXPECT_EQ(log.str(), c.message) << c.what;
        EXPECT_TRUE(payload.empty()) << c.what;
    }
    TraceBoardHeader h;
    std::vector<std::uint8_t> payload;
    std::ostringstream log;
    EXPECT_EQ(readTraceBoardFile(folder.file("none.bin").c_str(), &log, h, payload), 0);
    EXPECT_EQ(log.str(), "Cannot open file \"" + folder.file("none.bin") + "\"\n");
}

TEST(TraceBoardFile, WorkingFileIsNewAndBesideTheFile) {
    TempFolder folder;
    const std::string path = folder.file("etm.bin");
    writeFile(path, writeTraceBoardImage(header(), Svf));
    // A link planted under the name a plain scheme would use is neither followed nor replaced.
    const std::string planted = folder.file("SondrelDLLSondrelDLL.svf");
    ASSERT_EQ(symlink(folder.file("victim").c_str(), planted.c_str()), 0);
    std::string working;
    std::ostringstream log;
    ASSERT_EQ(prepareWorkingFile(2, path.c_str(), &log, working), 1) << log.str();
    EXPECT_EQ(log.str(), "  Strovik-USB  Version: 3 (05/17/2026 14:30)");
    const std::string name = working;
    EXPECT_EQ(name.rfind(folder.file("SondrelDLL"), 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 14), "SondrelDLL.svf");
    EXPECT_NE(name, planted);
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), Svf);
    EXPECT_EQ(access(folder.file("victim").c_str(), F_OK), -1) << "nothing written through the link";
    std::remove(name.c_str());

    // In a folder whose path is longer than any fixed buffer, the working file's name comes whole.
    std::string deep = folder.file("");
    while (deep.size() < 600)
        deep += std::string(60, 'd') + "/";
    std::filesystem::create_directories(deep);
    writeFile(deep + "etm.bin", writeTraceBoardImage(header(), Svf));
    ASSERT_EQ(prepareWorkingFile(6, (deep + "etm.bin").c_str(), nullptr, working), 1);
    EXPECT_EQ(working.rfind(deep + "SondrelDLL", 0), 0u) << working;
    EXPECT_EQ(working.substr(working.size() - 14), "SondrelDLL.svf");
    EXPECT_TRUE(std::filesystem::is_regular_file(working));
    std::remove(working.c_str());

    // A refused file leaves the name empty and no working file; so does a FIFO, without waiting for it.
    writeFile(path, std::vector<std::uint8_t>(10, 0));
    ASSERT_EQ(::mkfifo(folder.file("pipe.bin").c_str(), 0600), 0);
    const auto before = filesIn(folder.file(""));
    for (const std::string& refusedFile : {path, folder.file("pipe.bin")}) {
        std::ostringstream refused;
        working = "left";
        EXPECT_EQ(prepareWorkingFile(2, refusedFile.c_str(), &refused, working), 0) << refusedFile;
        EXPECT_EQ(working, "");
    }
    EXPECT_EQ(filesIn(folder.file("")).size(), before.size());
}

TEST(HwModelName, ListedModelsAndTheUnknownText) {
    struct {
        unsigned model;
        const char* name;
        int result;
    } cases[] = {{1, "HOZ51", 1},
                 {2, "Strovik-USB", 1},
                 {3, "Strovik-USB", 1},
                 {4, "HOZ51-Trace-CE", 1},
                 {5, "Strovik-MPSD", 1},
                 {6, "Strovik2", 1},
                 {0, "HwModelId=0 (unknown)", 0},
                 {7, "HwModelId=7 (unknown)", 0}};
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(hwModelName(c.model, name), c.result) << c.model;
        EXPECT_EQ(name, c.name) << c.model;
    }
}

} // namespace
