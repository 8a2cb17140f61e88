// What the converter writes for each compiled fixture stays the same byte for byte: the OXF text and the
// symbol database are compared with files kept in tests/data/golden, written by the converter once, so
// that work on its speed cannot change its output by accident. KIV_WRITE_GOLDEN=1 writes them anew,
// for a change that is meant to alter the output.

#include "OracleTool.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

const char* const kFixtures[] = {"thumb_le_O0",         "thumb_le_O2",      "arm_le_O0",
                                 "arm_be_O2",           "thumb_be_O0",      "types_thumb_le",
                                 "types_arm_be",        "classes_thumb_le", "classes_arm_be",
                                 "namespaces_thumb_le", "namespaces_arm_be"};

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The database holds the full names of its files: the run's folder has a name of fixed length, whose
// varying part is replaced, so that the bytes do not depend on it.
class GoldenFolder {
public:
    GoldenFolder() {
        char pattern[] = "/tmp/kiv-golden-XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~GoldenFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string normalised(std::string bytes) const {
        const std::string fixed = "/tmp/kiv-golden-XXXXXX";
        for (std::size_t at = bytes.find(path_); at != std::string::npos; at = bytes.find(path_, at))
            bytes.replace(at, path_.size(), fixed);
        return bytes;
    }

private:
    std::string path_;
};

// The first differing byte, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(at);
}

class ConverterOutputOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(ConverterOutputOracle, OxfTextAndDatabaseStayByteForByteTheSame) {
    const fs::path elf = fs::path(KIV_DWARVIK_FIXTURES) / (std::string(GetParam()) + ".elf");
    if (!fs::exists(elf))
        KIV_TOOL_MISSING() << "no ARM cross compiler: " << elf;
    GoldenFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string name = GetParam();
    const std::string input = folder.path() + "/" + name + ".elf";
    fs::copy_file(elf, input);
    bool ok = false;
    // Both files are written beside the input.
    const std::string out = captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-q", "-c", input}, &ok);
    ASSERT_TRUE(ok) << out;
    const fs::path golden = fs::path(KIV_TEST_DATA_DIR) / "golden";
    for (const char* extension : {".oxf", ".kdb"}) {
        const std::string written =
            folder.normalised(readBytes(fs::path(folder.path()) / (name + extension)));
        ASSERT_FALSE(written.empty()) << name << extension;
        const fs::path kept = golden / (name + extension);
        if (const char* update = std::getenv("KIV_WRITE_GOLDEN"); update && *update == '1') {
            fs::create_directories(golden);
            writeBytes(kept, written);
            continue;
        }
        ASSERT_TRUE(fs::exists(kept)) << kept << ": write it with KIV_WRITE_GOLDEN=1";
        const std::string expected = readBytes(kept);
        EXPECT_TRUE(written == expected) << name << extension << ": " << firstDifference(written, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConverterOutputOracle, ::testing::ValuesIn(kFixtures));

} // namespace
