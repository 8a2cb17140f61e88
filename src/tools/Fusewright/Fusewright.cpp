/*
 * Collects the settings of a programming run, checks them and plays an SVF file on one device of a
 * JTAG chain. SetMode, SetChain and SelectDevice go in that order, since each of the first two
 * drops what the later ones stored. Program then uses the chain access to check power and declare
 * the devices, closes it, opens the selected device and hands that to an SvfPlayer. A failure
 * leaves a text and a class, which stay readable until the next of these calls clears them.
 */
#include "tools/Fusewright/Fusewright.h"

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagLow.h"
#include "tools/Fusewright/SvfPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace fusewright {

namespace {

constexpr const char* LogParam = "log";

// One factory serves all objects. As a function's static it is built at first use, so it can be
// set even during another file's static initialisation.
Fusewright::ProgressFactory& progressFactory() {
    static Fusewright::ProgressFactory factory;
    return factory;
}

} // namespace

void Fusewright::setProgressFactory(ProgressFactory factory) {
    progressFactory() = std::move(factory);
}

int Fusewright::ParamGetName(int index, char* buffer) {
    if (index != 0 || !buffer)
        return 0;
    std::strcpy(buffer, LogParam);
    return 1;
}

int Fusewright::ParamGetValue(const char* name, char* buffer) {
    if (!name || !buffer || strcasecmp(name, LogParam) != 0)
        return 0;
    std::sprintf(buffer, "%d", level_);
    return 1;
}

// A null value, or text that does not begin with a number, leaves level_ as it was and still
// counts as a known parameter: "3" sets 3, "abc" changes nothing, and both return 1.
int Fusewright::ParamSet(const char* name, const char* value) {
    if (!name || strcasecmp(name, LogParam) != 0)
        return 0;
    if (value)
        std::sscanf(value, "%d", &level_);
    return 1;
}

void Fusewright::clearError() {
    error_.clear();
    errorClass_ = 0;
}

int Fusewright::failed(const char* text) {
    error_ = text;
    errorClass_ = 1;
    return 0;
}

int Fusewright::SetMode(IOrvJtag* jtag, int mode, void* parentWindow) {
    clearError();
    // A refused mode returns before anything is stored, so the former settings stay in force.
    if (mode != 1 && mode != 2) {
        char text[64];
        std::snprintf(text, sizeof text, "Invalid programming mode=%d selected", mode);
        return failed(text);
    }
    jtag_ = jtag;
    mode_ = mode;
    parent_ = parentWindow;
    chain_.clear();
    selected_ = -1;
    return 1;
}

int Fusewright::SetChain(int count, const ChainDevice* devices) {
    clearError();
    chain_.clear();
    selected_ = -1;
    if (count <= 0 || !devices)
        return failed("Invalid parameters");
    try {
        chain_.assign(devices, devices + count);
    } catch (const std::bad_alloc&) {
        return failed("No memory");
    }
    // The caller's names need not end within their 32 characters.
    for (auto& device : chain_)
        device.name[sizeof device.name - 1] = '\0';
    return 1;
}

// With equal names the first device wins. A name that is not found leaves selected_ alone; right
// after SetChain that is -1, which Program refuses.
int Fusewright::SelectDevice(const char* name) {
    clearError();
    if (chain_.empty())
        return failed("JTAG chain not defined");
    for (std::size_t i = 0; name && i < chain_.size(); ++i)
        if (strcasecmp(chain_[i].name, name) == 0) {
            selected_ = static_cast<int>(i);
            break;
        }
    return 1;
}

void Fusewright::SetClock(int kind, double mhz) {
    if (kind == 1)
        clockMhz_ = mhz;
}

int Fusewright::GetErrorText(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // One byte is kept for the terminator, which the returned count leaves out: size 5 turns "No
    // memory" into "No m" and returns 4.
    const std::size_t n = std::min(error_.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, error_.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Indexes chain_ by selected_ unchecked, so Program calls it only after its checks on both. A long
// path keeps its tail: 60 characters print as "..." and the last 47.
void Fusewright::listParameters() const {
    if (!log_)
        return;
    const ChainDevice& device = chain_[static_cast<std::size_t>(selected_)];
    char line[128];
    *log_ << "Programming parameters:\n";
    *log_ << "  Mode:   " << (mode_ == 1 ? "via Strovik firmware" : "via JTAG boundary-scan") << "\n";
    if (device.irLength == 0)
        std::snprintf(line, sizeof line, "  Device: * Speed testing mode *\n");
    else
        std::snprintf(line, sizeof line, "  Device: %s, IR length=%u bits\n", device.name,
                      static_cast<unsigned>(device.irLength));
    *log_ << line;
    *log_ << "  Image:  " << (path_.size() > 49 ? "..." + path_.substr(path_.size() - 47) : path_) << "\n";
    *log_ << std::flush;
}

int Fusewright::Program(const char* imagePath) {
    clearError();
    path_ = imagePath ? imagePath : "";
    if (!jtag_)
        return failed("IOrvJtag interface not acquired yet");
    if (mode_ != 1 && mode_ != 2)
        return failed("Programming mode not defined");
    if (chain_.empty())
        return failed("JTAG chain not defined");
    if (selected_ < 0 || selected_ >= static_cast<int>(chain_.size()))
        return failed("Target device not selected");
    if (path_.empty())
        return failed("Image file not declared");
    listParameters();
    // The extension must belong to the file name: in "run.svf/image" the dot stands before the
    // slash, so the path is refused.
    const std::size_t dot = path_.find_last_of('.');
    const std::size_t slash = path_.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        strcasecmp(path_.c_str() + dot + 1, "svf") != 0)
        return failed("Unrecognized format of image file");

    std::unique_ptr<SvfPlayer> player(new (std::nothrow) SvfPlayer);
    if (!player)
        return failed("Image file parser not created");
    std::vector<int> irLengths;
    try {
        for (const auto& device : chain_)
            irLengths.push_back(static_cast<int>(device.irLength));
    } catch (const std::bad_alloc&) {
        return failed("No memory");
    }

    IOrvJtagAcc* chain = jtag_->JtagOpen();
    // From here on every way out closes what is open, a failed open included: the selected device's
    // access may be what kept the chain from opening, and it would keep every later run from it too.
    // The player and the lengths go with their owners.
    bool chainOpen = chain != nullptr;
    // chainOpen is held by reference so that the early close further down is seen here and the
    // chain is not closed twice.
    struct Cleanup {
        IOrvJtag* jtag;
        bool& chainOpen;
        int device;
        ~Cleanup() {
            if (chainOpen)
                jtag->JtagClose();
            jtag->DeviceClose(device);
        }
    } cleanup{jtag_, chainOpen, selected_};
    if (!chain)
        return failed("Cannot open access to JTAG chain");

    IOrvJtagLow* low = chain->GetLow();
    if (!low)
        return failed("Cannot acquire IOrvJtagLow interface");
    low->Cmd0(CMD0_PINS_GET);
    const int pins = low->ReadByte();
    chain->Reserved26();
    if (!(pins & 0x80))
        return failed("JTAG device has no power");
    if (!jtag_->SetGeometry(static_cast<int>(irLengths.size()), irLengths.data()))
        return failed("Cannot define devices on JTAG chain");
    jtag_->JtagClose();
    chainOpen = false;

    IOrvJtagAcc* device = jtag_->DeviceOpen(selected_);
    if (!device)
        return failed("Cannot access selected device on JTAG chain");
    // Mode 1 passes SetMode but ends here, with the device already open; Cleanup closes it.
    if (mode_ == 1)
        return failed("Programming via Strovik firmware is not implemented yet");

    device->Initialize();
    device->Flush();
    player->SetParam("IOrvJtagAcc", device);
    player->SetParam("IOrvLog", log_);
    player->SetParam("ParentWnd", parent_);
    player->SetParam("DeviceName", chain_[static_cast<std::size_t>(selected_)].name);
    player->SetClock(1, clockMhz_);
    player->SetLevel(level_);
    // The first call yields the stored function and the second runs it; an empty function would
    // throw when run, hence the test. The window object stays owned here until after Play, and the
    // player gets only a raw pointer.
    std::unique_ptr<SvfProgress> progress = progressFactory() ? progressFactory()() : nullptr;
    player->setProgress(progress.get());
    const int result = player->Play(path_.c_str());
    // The player is destroyed on return, so its error is copied out here.
    if (!result) {
        error_ = player->errorText();
        errorClass_ = player->GetErrorClass();
    }
    return result;
}

} // namespace fusewright
