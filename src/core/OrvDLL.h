#pragma once
// Loader of libraries bound by export names: the library exports "DLLInit", which starts one instance
// and returns its handle, "DLLTerm", which ends it, and one function per method that takes the handle
// first. Derived clients resolve their method exports after loading.

#include "platform/Library.h"

#include <string>
#include <vector>

class OrvDLL {
public:
    using InitFunction = int (*)();
    using TermFunction = void (*)(int handle);

    // Loads at once when a name is given.
    explicit OrvDLL(const char* name = nullptr, const char* folder = nullptr);
    OrvDLL(const OrvDLL&) = delete;
    OrvDLL& operator=(const OrvDLL&) = delete;
    virtual ~OrvDLL();

    // Ends a loaded instance, then looks for `name` in `folder` (when given), then in the program's own
    // folder, its "bin" sub-folder and the folder above it. 1 when a library loaded and has both
    // "DLLInit" and "DLLTerm" (the instance handle is kept whatever it is, -1 included), 0 otherwise.
    virtual int LoadDLL(const char* name, const char* folder);
    // Ends the instance and frees the library; 1 when a library was freed, 0 when none was loaded.
    virtual int UnloadDLL();

    bool IsLoaded() const { return library_.isOpen(); }
    int instanceHandle() const { return handle_; }
    // The file that was loaded, empty while none is.
    const std::string& libraryPath() const { return library_.path(); }

    // The paths LoadDLL tries, in order.
    static std::vector<std::string> searchPaths(const char* name, const char* folder);

protected:
    // An export of the loaded library, or null.
    void* exportAddress(const char* name);

private:
    platform::Library library_;
    int handle_ = -1;
    InitFunction init_ = nullptr;
    TermFunction term_ = nullptr;
};
