/*
 * Finds and reads fixture files, and gives a test a folder of its own that lasts as long as its
 * TempDir object.
 */
#pragma once
// Small helpers shared by the tests of this folder: fixture paths and a temporary folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testfiles {

inline std::string defData(const std::string& name = {}) {
    std::string folder = std::string(KIV_TEST_DATA_DIR) + "/def";
    return name.empty() ? folder : folder + "/" + name;
}

// A file that cannot be opened reads as an empty string.
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X's, so it needs a string it may change. On
        // failure the path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "kivcoreXXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            path = made;
    }
    ~TempDir() {
        // With an error code the removal reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name, const std::string& content) const {
        std::filesystem::path full = std::filesystem::path(path) / name;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full.string();
    }
    std::string path;
};

} // namespace testfiles
