/*
 * Binds three functions of a library at run time and forwards calls to them. A call whose function
 * was not bound returns 0 instead of failing.
 */
#include "KivView/KantelleClient.h"

namespace {

// A static inside the function exists from its first use, so the folder can be set even during
// program start-up.
std::string& namedProgramFolder() {
    static std::string folder;
    return folder;
}

} // namespace

void KantelleClient::setProgramFolder(const char* folder) {
    namedProgramFolder() = folder != nullptr ? folder : "";
}

KantelleClient::KantelleClient(const std::vector<std::string>& folders) {
    std::vector<std::string> where = folders;
    if (where.empty() && !namedProgramFolder().empty())
        where.push_back(namedProgramFolder());
    if (!library_.open("Kantelle.dll", where))
        return;
    init_ = library_.function<int (*)()>("Init");
    addMemoryName_ = library_.function<int (*)(const char*)>("AddMemoryName");
    editReg_ = library_.function<int (*)(IRegManager*, int)>("EditReg");
    // EditReg is the one entry point required; without it the library is freed and the other two
    // are dropped as well.
    if (editReg_ == nullptr)
        release();
}

KantelleClient::~KantelleClient() {
    release();
}

// Clears the pointers along with the library, since they point into its code.
void KantelleClient::release() {
    init_ = nullptr;
    addMemoryName_ = nullptr;
    editReg_ = nullptr;
    library_.close();
}

int KantelleClient::Init() {
    return init_ != nullptr ? init_() : 0;
}

int KantelleClient::AddMemoryName(const char* name) {
    return addMemoryName_ != nullptr ? addMemoryName_(name) : 0;
}

int KantelleClient::EditReg(IRegManager* manager, int regIndex) {
    return editReg_ != nullptr ? editReg_(manager, regIndex) : 0;
}
