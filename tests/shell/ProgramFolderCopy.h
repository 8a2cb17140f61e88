#pragma once

#include <filesystem>

// The program folder as a copy of the test's own, so that what the program writes beside itself lands
// there. Programs and libraries are linked rather than copied: they are large and never written.
inline void copyProgramFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (auto entry = fs::recursive_directory_iterator(from); entry != fs::recursive_directory_iterator();
         ++entry) {
        const fs::path relative = entry->path().lexically_relative(from);
        if (entry.depth() == 0 && (relative == "SymCache" || relative == "demo-run")) {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / relative;
        if (entry->is_symlink()) {
            fs::copy_symlink(entry->path(), target);
            continue;
        }
        if (entry->is_directory()) {
            fs::create_directories(target);
            continue;
        }
        if (!entry->is_regular_file())
            continue;
        std::error_code linked;
        const bool program = (entry->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (program || entry->path().extension() == ".so")
            fs::create_hard_link(entry->path(), target, linked);
        if (!(program || entry->path().extension() == ".so") || linked)
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing);
    }
}
