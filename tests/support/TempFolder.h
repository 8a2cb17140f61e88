#pragma once
// A temporary folder for one test, removed with everything in it.

#include <filesystem>
#include <string>

#include <stdlib.h>

// Its own namespace gives its members names of their own: test programs that declare a TempFolder of
// their own would otherwise have the linker keep one constructor for both classes, and where the other
// one's inlined destructor meets it, memory is corrupted (only optimised builds show it).
inline namespace kiv_test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace kiv_test_support
