#pragma once
// The driver bridge on the bench: a bridge object that looks for its drivers in a folder of the test's
// own, the stand-in driver placed there under the drivers' names, and the network emulator's scan
// controller as its "ComLow" link. Pauses are counted, not waited.

#include "C3xTarget.h"
#include "ScanController.h"
#include "TempFolder.h"
#include "UrdoStubDriver.h"
#include "modules/link_c3x/OrvComUrdo.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The test's handle on the stand-in driver: the same library the bridge loads, whatever name it goes by.
class StubDriver {
public:
    explicit StubDriver(const std::string& variant = "UrdoStubDriver")
        : handle_(::dlopen(file(variant).c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_)
            ADD_FAILURE() << ::dlerror();
        take_ = symbol<StubTakeFun>("StubTake");
        configure_ = symbol<StubConfigureFun>("StubConfigure");
        setHook_ = symbol<StubSetHookFun>("StubSetHook");
        callbacks_ = symbol<StubCallbacksFun>("StubCallbacks");
        target_ = symbol<StubTargetFun>("StubTarget");
        configure("reset", "");
    }
    ~StubDriver() {
        if (handle_)
            ::dlclose(handle_);
    }
    StubDriver(const StubDriver&) = delete;
    StubDriver& operator=(const StubDriver&) = delete;

    static std::string file(const std::string& variant) {
        return std::string(KIV_TESTLIB_DIR) + "/urdo/" + variant + ".so";
    }

    std::string calls() { return take_ ? take_() : ""; }
    void configure(const char* key, const char* value) {
        if (configure_)
            configure_(key, value);
    }
    void setHook(void (*hook)(void*), void* context) { setHook_(hook, context); }
    const UrdoScanCallbacks* callbacks() { return callbacks_(); }
    sim::C3xTarget& target() { return *target_(); }

private:
    template <typename F> F symbol(const char* name) {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }

    void* handle_;
    StubTakeFun take_ = nullptr;
    StubConfigureFun configure_ = nullptr;
    StubSetHookFun setHook_ = nullptr;
    StubCallbacksFun callbacks_ = nullptr;
    StubTargetFun target_ = nullptr;
};

class BenchUrdo : public OrvComUrdo {
public:
    using OrvComUrdo::OrvComUrdo;
    std::vector<int> pauses;
    std::string error() {
        char text[ORV_TEXT_BUFFER_SIZE] = {};
        LastError(text);
        return text;
    }
    std::string value(const char* name) {
        char text[ORV_TEXT_BUFFER_SIZE] = {};
        return ParamGetValue(name, text) ? text : "<none>";
    }

protected:
    void pause(int milliseconds) override { pauses.push_back(milliseconds); }
};

struct UrdoBench {
    TempFolder folder;
    std::string moduleFolder = folder.file("bin");
    sim::C3xTarget boxTarget{sim::C3xTarget::C3X};
    sim::ScanControllerBox box{boxTarget};
    StubDriver stub;
    BenchUrdo urdo{moduleFolder};

    UrdoBench() {
        std::filesystem::create_directories(moduleFolder + "/C3x");
        box.Open();
        urdo.LinkAttach("ComLow", static_cast<IOrvCom*>(&box));
    }
    // Puts a variant of the stand-in driver where the bridge looks for `name` (relative to its folder).
    void place(const std::string& name, const std::string& variant = "UrdoStubDriver") {
        const std::filesystem::path at = std::filesystem::path(moduleFolder) / (name + ".so");
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(StubDriver::file(variant), at);
    }
    // The TMS320VC33 on the network emulator, the bridge's commonest road.
    void networkVC33() {
        place("C3x/UrdoVC33QVTnet");
        urdo.ParamSet("_Processor", "C3x");
        urdo.ParamSet("_Model", "VC33");
    }
    std::vector<std::vector<std::uint8_t>> transfers(bool withReply) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& t : box.transfers())
            if (t.withReply == withReply)
                out.push_back(t.bytes);
        return out;
    }
};
