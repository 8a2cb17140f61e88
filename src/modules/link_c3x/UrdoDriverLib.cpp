/*
 * Finds a driver library by name, opens it and fills a table of function pointers from its
 * exported names. load() drops the library held before, builds the file name, tries the candidate
 * folders in order and hands the first library that opens to resolve(), which decides whether it
 * has enough entry points. The pointers are valid only while that library stays open, so a copied
 * entry must not be called after unload() or another load().
 */
#include "modules/link_c3x/UrdoDriverLib.h"

#include "platform/Paths.h"

#include <dlfcn.h>

namespace urdo {

namespace {

// The file of a driver name: a name without extension means the library of that name, as the
// system's loader takes it.
std::string driverFile(const std::string& name) {
    std::string file = platform::libraryFileName(platform::toHostPath(name));
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    // A dot before the last slash belongs to a folder, not to an extension: `v1.2/drv` still
    // becomes `v1.2/drv.so`.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        file += ".so";
    return file;
}

} // namespace

std::string urdoModuleFolder() {
    // The function's own address tells which library to look for, so it must stay in the same
    // library as the bridge.
    return platform::folderOfCode(reinterpret_cast<const void*>(&urdoModuleFolder));
}

bool UrdoDriverLib::load(const std::string& name, const std::string& moduleFolder, bool needInitCom) {
    unload();
    // Relative names count from the bridge's own folder and then the one above it, as the drivers are
    // installed; the folder the user stands in never supplies code.
    const std::string file = driverFile(name);
    for (const std::string& candidate :
         {platform::joinFolder(moduleFolder, file), platform::joinFolder(moduleFolder, "../" + file)}) {
        if (library_.open(candidate))
            break;
        // An absolute name gets one try, since "../" in front would turn it into a relative one.
        if (!file.empty() && file.front() == '/')
            break;
    }
    if (!library_.isOpen())
        return false;
    // The first library that opens is decisive: if it lacks a required function, the second folder
    // is not tried.
    if (!resolve(needInitCom)) {
        unload();
        return false;
    }
    return true;
}

void UrdoDriverLib::unload() {
    library_.close();
    // Cleared along with the library, because the pointers lead into its code.
    entry_ = {};
}

bool UrdoDriverLib::resolve(bool needInitCom) {
    UrdoEntryPoints& e = entry_;
    e.Init = library_.function<UrdoInitFun>("Init");
    e.GetDevice = library_.function<UrdoGetDeviceFun>("GetDevice");
    e.SetDevice = library_.function<UrdoSetDeviceFun>("SetDevice");
    e.Quit = library_.function<UrdoQuitFun>("Quit");
    e.InitCom = library_.function<UrdoInitComFun>("InitCom");
    e.QueryWaitOutput = library_.function<UrdoQueryWaitOutputFun>("QueryWaitOutput");
    e.Error = library_.function<UrdoErrorFun>("Error");
    e.ClrError = library_.function<UrdoClrErrorFun>("ClrError");
    e.CmdMBlockRead = library_.function<UrdoCmdMBlockReadFun>("CmdMBlockRead");
    e.CmdMBlockWrite = library_.function<UrdoCmdMBlockWriteFun>("CmdMBlockWrite");
    e.CmdRegRead = library_.function<UrdoCmdRegReadFun>("CmdRegRead");
    e.CmdRegWrite = library_.function<UrdoCmdRegWriteFun>("CmdRegWrite");
    e.CmdBpSet = library_.function<UrdoCmdBpSetFun>("CmdBpSet");
    e.CmdBpReset = library_.function<UrdoCmdBpResetFun>("CmdBpReset");
    e.CmdRun = library_.function<UrdoCmdRunFun>("CmdRun");
    e.CmdHalt = library_.function<UrdoCmdHaltFun>("CmdHalt");
    e.CmdReset = library_.function<UrdoCmdResetFun>("CmdReset");
    e.CmdStat = library_.function<UrdoCmdStatFun>("CmdStat");
    e.ParamSet = library_.function<UrdoParamSetFun>("ParamSet");
    e.ParamGet = library_.function<UrdoParamGetFun>("ParamGet");
    const bool commands = e.CmdMBlockRead && e.CmdMBlockWrite && e.CmdRegRead && e.CmdRegWrite &&
                          e.CmdBpSet && e.CmdBpReset && e.CmdRun && e.CmdHalt && e.CmdReset && e.CmdStat;
    // QueryWaitOutput, ParamSet and ParamGet are looked up but not demanded, nor is InitCom unless
    // asked for, so callers must test these for null.
    return e.Init && e.Quit && e.Error && e.ClrError && e.GetDevice && e.SetDevice && commands &&
           (!needInitCom || e.InitCom);
}

} // namespace urdo
