#pragma once
// Loader of libraries bound by export names: the library exports "DLLInit", which starts one instance
// and returns its handle, "DLLTerm", which ends it, and one function per method that takes the handle
// first. Derived clients resolve their method exports after loading.

#include "interfaces/IOrvInterface.h"
#include "platform/Library.h"

#include <string>
#include <vector>

// The exports of the eighteen methods every interface-protocol library offers (extern "C"), the
// instance handle first.
struct OrvDLLCommonExports {
    using InterfaceName = const char* (*)(int);
    using InterfaceVersion = int (*)(int);
    using Name = const char* (*)(int);
    using Version = int (*)(int);
    using AcquireInterface = IOrvInterface* (*)(int, const char*);
    using ReleaseInterface = void (*)(int, IOrvInterface*);
    using ParamCount = int (*)(int);
    using ParamGetName = int (*)(int, int, char*);
    using ParamGetValue = int (*)(int, const char*, char*);
    using ParamSet = int (*)(int, const char*, const char*);
    using LinkAttach = int (*)(int, const char*, void*);
    using LinkRelease = int (*)(int, const char*);
    using InterfaceGetCount = int (*)(int);
    using InterfaceGetName = const char* (*)(int, int);
    using LinkGetCount = int (*)(int);
    using LinkGetID = int (*)(int, int);
    using LinkGetName = const char* (*)(int, int);
    using LinkGetInterface = void* (*)(int, int);
};

// The addresses of those exports in a loaded library; null where the library lacks one.
struct OrvDLLCommonFunctions {
    OrvDLLCommonExports::InterfaceName interfaceName;
    OrvDLLCommonExports::InterfaceVersion interfaceVersion;
    OrvDLLCommonExports::Name name;
    OrvDLLCommonExports::Version version;
    OrvDLLCommonExports::AcquireInterface acquireInterface;
    OrvDLLCommonExports::ReleaseInterface releaseInterface;
    OrvDLLCommonExports::ParamCount paramCount;
    OrvDLLCommonExports::ParamGetName paramGetName;
    OrvDLLCommonExports::ParamGetValue paramGetValue;
    OrvDLLCommonExports::ParamSet paramSet;
    OrvDLLCommonExports::LinkAttach linkAttach;
    OrvDLLCommonExports::LinkRelease linkRelease;
    OrvDLLCommonExports::InterfaceGetCount interfaceGetCount;
    OrvDLLCommonExports::InterfaceGetName interfaceGetName;
    OrvDLLCommonExports::LinkGetCount linkGetCount;
    OrvDLLCommonExports::LinkGetID linkGetID;
    OrvDLLCommonExports::LinkGetName linkGetName;
    OrvDLLCommonExports::LinkGetInterface linkGetInterface;
};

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
    // Resolves the eighteen common exports by name.
    void bindCommonExports(OrvDLLCommonFunctions& functions);
    template <typename F> void bindExport(F& address, const char* exportName) {
        address = reinterpret_cast<F>(exportAddress(exportName));
    }

private:
    platform::Library library_;
    int handle_ = -1;
    InitFunction init_ = nullptr;
    TermFunction term_ = nullptr;
};
