#pragma once
// What the fuzz targets share: a folder of the process's own for the files a reader is handed, removed
// when the process ends, and the fuzz bytes written there as the file a program would open.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

inline const std::string& scratchFolder() {
    struct Folder {
        std::string path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "kiv-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                std::abort();
            path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

inline std::string scratchFile(const std::string& name) {
    return scratchFolder() + "/" + name;
}

// The bytes as the file `name` in the scratch folder; its path.
inline std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = scratchFile(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace fuzz
