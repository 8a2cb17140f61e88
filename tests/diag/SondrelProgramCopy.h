#pragma once
// The diagnostics program as a test starts it in a process of its own: a copy of its folder, so that its
// log and profile hold the test's run alone whatever else runs the program meanwhile.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

// The program with the libraries and files beside it (not its logs, profile or command lists, so that it
// starts as on a new profile), linked into a folder of the test's own; the path of the program there.
inline std::string programCopy(const std::filesystem::path& into) {
    namespace fs = std::filesystem;
    fs::create_directories(into);
    for (const fs::directory_entry& entry : fs::directory_iterator(KIV_BIN_DIR)) {
        const fs::path kind = entry.path().extension();
        if (!entry.is_regular_file() || kind == ".log" || kind == ".ini" || kind == ".his")
            continue;
        std::error_code linked;
        fs::create_hard_link(entry.path(), into / entry.path().filename(), linked);
        if (linked)
            fs::copy_file(entry.path(), into / entry.path().filename());
    }
    return (into / "Sondrel").string();
}

inline std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
