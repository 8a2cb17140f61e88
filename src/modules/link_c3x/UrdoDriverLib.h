#pragma once
// A target-driver library as the bridge holds it: the module, its entry points by name, and the check
// that the ones the bridge cannot do without are there.

#include "interfaces/UrdoDriver.h"
#include "platform/Library.h"

#include <string>

namespace urdo {

struct UrdoEntryPoints {
    UrdoInitFun Init = nullptr;
    UrdoGetDeviceFun GetDevice = nullptr;
    UrdoSetDeviceFun SetDevice = nullptr;
    UrdoQuitFun Quit = nullptr;
    UrdoInitComFun InitCom = nullptr;
    UrdoQueryWaitOutputFun QueryWaitOutput = nullptr;
    UrdoErrorFun Error = nullptr;
    UrdoClrErrorFun ClrError = nullptr;
    UrdoCmdMBlockReadFun CmdMBlockRead = nullptr;
    UrdoCmdMBlockWriteFun CmdMBlockWrite = nullptr;
    UrdoCmdRegReadFun CmdRegRead = nullptr;
    UrdoCmdRegWriteFun CmdRegWrite = nullptr;
    UrdoCmdBpSetFun CmdBpSet = nullptr;
    UrdoCmdBpResetFun CmdBpReset = nullptr;
    UrdoCmdRunFun CmdRun = nullptr;
    UrdoCmdHaltFun CmdHalt = nullptr;
    UrdoCmdResetFun CmdReset = nullptr;
    UrdoCmdStatFun CmdStat = nullptr;
    UrdoParamSetFun ParamSet = nullptr;
    UrdoParamGetFun ParamGet = nullptr;
};

class UrdoDriverLib {
public:
    // Loads the driver the system names relative to the bridge's own folder (backslashes, no extension),
    // or failing that relative to the folder above it; `needInitCom` makes "InitCom" required. False,
    // with nothing loaded, when no library opens or a required entry point is missing.
    bool load(const std::string& name, const std::string& moduleFolder, bool needInitCom);
    void unload();
    bool loaded() const { return library_.isOpen(); }
    const UrdoEntryPoints& entry() const { return entry_; }
    const std::string& path() const { return library_.path(); }

private:
    bool resolve(bool needInitCom);

    platform::Library library_;
    UrdoEntryPoints entry_;
};

// The folder of the library holding this code, with no trailing slash.
std::string urdoModuleFolder();

} // namespace urdo
