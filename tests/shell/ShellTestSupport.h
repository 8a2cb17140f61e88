#pragma once
// A temporary folder that is removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

// Named objects (instance blocks and their mutexes) of this test program live in a folder of their own,
// chosen once per process as the platform layer reads it once. Every test program has one already (the
// test world, TestWorld.h); this keeps it, and makes one only for a process without it.
inline void useTestNamedObjects() {
    static const std::string folder = [] {
        if (const char* set = std::getenv("KIV_NAMED_OBJECTS"); set && *set)
            return std::string(set);
        const std::string path =
            (std::filesystem::temp_directory_path() / ("kivshell-named-" + std::to_string(::getpid())))
                .string();
        setenv("KIV_NAMED_OBJECTS", path.c_str(), 1);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(std::getenv("KIV_NAMED_OBJECTS"), error);
        });
        return path;
    }();
    (void)folder;
}

class ShellTempDir {
public:
    ShellTempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("kivshell-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ShellTempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::filesystem::path path_;
};

// A program started by the test runs in `dir` as a user of its own, without a display: its home is a
// folder of `dir` and its named objects are the test's.
inline void isolateProgramRuns(const ShellTempDir& dir) {
    std::filesystem::create_directories(dir.file("home"));
    setenv("HOME", dir.file("home").c_str(), 1);
    useTestNamedObjects();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
