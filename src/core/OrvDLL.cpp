/*
 * Holds at most one library open and pairs the start of its instance with its end. LoadDLL first
 * unloads, then opens the first path of searchPaths that works, checks the two required exports
 * and starts the instance; UnloadDLL undoes this in reverse. Export addresses are valid only while
 * the library stays open, so derived classes bind them after each load.
 */
#include "core/OrvDLL.h"

#include "platform/Paths.h"

// A derived override cannot run from a base constructor, so a derived class that needs its exports
// has to bind them itself.
OrvDLL::OrvDLL(const char* name, const char* folder) {
    if (name)
        OrvDLL::LoadDLL(name, folder);
}

// The derived part is already gone here, so only the base's own unloading runs.
OrvDLL::~OrvDLL() {
    OrvDLL::UnloadDLL();
}

std::vector<std::string> OrvDLL::searchPaths(const char* name, const char* folder) {
    std::vector<std::string> paths;
    if (!name || !*name)
        return paths;
    std::string file = platform::toHostPath(name);
    // A name without an extension means a library, as the system's own loader reads it.
    std::size_t base = file.rfind('/');
    // The search for a dot starts at the last slash, so dots in folder names do not count:
    // "lib.d/foo" becomes "lib.d/foo.dll".
    if (file.find('.', base == std::string::npos ? 0 : base) == std::string::npos)
        file += ".dll";

    if (folder && *folder) {
        std::string path = platform::toHostPath(folder);
        if (path.back() != '/')
            path += '/';
        paths.push_back(path + file);
    }
    // Only folders tied to the program are searched: neither the current directory nor the loader's
    // own search path, so a library planted where the user happens to stand is never run.
    std::string program = platform::programFolder();
    for (const std::string& candidate :
         {platform::joinFolder(program, file), platform::joinFolder(program + "/bin", file),
          platform::joinFolder(program + "/..", file)}) {
        // Skips a candidate equal to the one before it, as when `folder` names the program's own
        // folder.
        if (paths.empty() || paths.back() != candidate)
            paths.push_back(candidate);
    }
    return paths;
}

int OrvDLL::LoadDLL(const char* name, const char* folder) {
    OrvDLL::UnloadDLL();
    if (!name)
        return 0;
    bool loaded = false;
    for (const std::string& path : searchPaths(name, folder)) {
        // A path without a folder would be opened relative to the current directory.
        if (path.find('/') == std::string::npos)
            continue;
        // The first library that opens ends the search, even if it then turns out to lack a
        // required export.
        if ((loaded = library_.open(path)))
            break;
    }
    if (!loaded)
        return 0;

    init_ = library_.function<InitFunction>("DLLInit");
    term_ = library_.function<TermFunction>("DLLTerm");
    // Checked before the instance starts, so that none is started that could not be ended.
    if (!init_ || !term_) {
        library_.close();
        init_ = nullptr;
        term_ = nullptr;
        return 0;
    }
    handle_ = init_();
    return 1;
}

int OrvDLL::UnloadDLL() {
    int result = 0;
    if (library_.isOpen()) {
        // The instance must end before the library closes, because the code of term_ lies in the
        // library.
        if (term_)
            term_(handle_);
        library_.close();
        result = 1;
    }
    handle_ = -1;
    init_ = nullptr;
    term_ = nullptr;
    return result;
}

void* OrvDLL::exportAddress(const char* name) {
    return library_.isOpen() ? library_.symbol(name) : nullptr;
}

// With no library loaded this sets the addresses to null. The export's real signature is not
// checked; the field's type decides how it is called.
void OrvDLL::bindCommonExports(OrvDLLCommonFunctions& functions) {
    bindExport(functions.interfaceName, "InterfaceName");
    bindExport(functions.interfaceVersion, "InterfaceVersion");
    bindExport(functions.name, "Name");
    bindExport(functions.version, "Version");
    bindExport(functions.acquireInterface, "AcquireInterface");
    bindExport(functions.releaseInterface, "ReleaseInterface");
    bindExport(functions.paramCount, "ParamCount");
    bindExport(functions.paramGetName, "ParamGetName");
    bindExport(functions.paramGetValue, "ParamGetValue");
    bindExport(functions.paramSet, "ParamSet");
    bindExport(functions.linkAttach, "LinkAttach");
    bindExport(functions.linkRelease, "LinkRelease");
    bindExport(functions.interfaceGetCount, "InterfaceGetCount");
    bindExport(functions.interfaceGetName, "InterfaceGetName");
    bindExport(functions.linkGetCount, "LinkGetCount");
    bindExport(functions.linkGetID, "LinkGetID");
    bindExport(functions.linkGetName, "LinkGetName");
    bindExport(functions.linkGetInterface, "LinkGetInterface");
}
