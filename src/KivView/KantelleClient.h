#pragma once
// The client of the register-definition editor library: loaded for one command, it binds the library's
// entry points by name and frees the library when it goes.

#include <string>
#include <vector>

#include "interfaces/IRegManager.h"
#include "platform/Library.h"

class IKantelle {
public:
    virtual ~IKantelle() = default;
    // 0 when the library or the entry point is missing.
    virtual int Init() = 0;
    virtual int AddMemoryName(const char* name) = 0;
    // The index of the register the editor defined, negative when the user cancelled.
    virtual int EditReg(IRegManager* manager, int regIndex) = 0;
    // Whether the editor can run at all.
    virtual bool available() const = 0;
};

class KantelleClient final : public IKantelle {
public:
    // The library is looked for in the folders given, else only beside the program: never through the
    // loader's search path or the working folder, where anyone could put a library of that name.
    explicit KantelleClient(const std::vector<std::string>& folders = {});
    ~KantelleClient() override;

    // The folder a client made without folders looks in: the program's own unless a host that runs from
    // elsewhere (a test program beside its program folder) names it; null goes back to the program's.
    static void setProgramFolder(const char* folder);

    int Init() override;
    int AddMemoryName(const char* name) override;
    int EditReg(IRegManager* manager, int regIndex) override;
    bool available() const override { return editReg_ != nullptr; }
    const std::string& error() const { return library_.error(); }

private:
    void release();

    platform::Library library_;
    int (*init_)() = nullptr;
    int (*addMemoryName_)(const char*) = nullptr;
    int (*editReg_)(IRegManager*, int) = nullptr;
};
