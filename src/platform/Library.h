#pragma once
// A dynamic library opened by name from a list of folders, with exports resolved by name.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;

    // Opens the library: a path with a folder as it is, a bare name in each of the folders in turn, or in
    // the program's own folder when none are given ("X.dll" opens "X.so"). False with error() set when
    // none opens.
    bool open(std::string_view name, const std::vector<std::string>& folders = {});
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // The export's address, or null with error() set.
    void* symbol(std::string_view name);
    template <typename F> F function(std::string_view name) { return reinterpret_cast<F>(symbol(name)); }

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// The folder of the library (or program) whose code holds `address`, so a library finds what ships beside
// it wherever it was loaded from; the program's folder when that cannot be told.
std::string folderOfCode(const void* address);
// The file of that library (or program) itself; empty when it cannot be told.
std::string fileOfCode(const void* address);

} // namespace platform
