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

// A target property as the profile stores it at the end, "<none>" when it is not there.
inline std::string storedProperty(const std::string& ini, const std::string& target,
                                  const std::string& name) {
    const std::string key = target + ".PropertyName#";
    for (std::size_t at = ini.find(key); at != std::string::npos; at = ini.find(key, at + 1)) {
        const std::size_t equals = ini.find('=', at);
        const std::size_t end = ini.find('\n', equals);
        if (equals == std::string::npos || ini.compare(equals + 1, end - equals - 1, name) != 0)
            continue;
        const std::string valueKey =
            target + ".PropertyValue#" + ini.substr(at + key.size(), equals - at - key.size()) + "=";
        const std::size_t value = ini.find(valueKey);
        if (value == std::string::npos)
            return "<none>";
        return ini.substr(value + valueKey.size(), ini.find('\n', value) - value - valueKey.size());
    }
    return "<none>";
}
