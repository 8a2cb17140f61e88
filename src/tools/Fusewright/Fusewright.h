#pragma once
// The programming module's object: the settings a caller makes (chain object, mode, chain devices,
// target device, clock, listing level) and the run that checks them, opens the target device and plays
// its SVF file, leaving no access of the chain open behind it.

#include "interfaces/IOrvFusewright.h"
#include "interfaces/IOrvJtagAcc.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fusewright {

class SvfProgress;

class Fusewright final : public IOrvFusewright {
public:
    static constexpr int INTERFACE_VERSION = 100;
    static constexpr int VERSION = 203;

    Fusewright() = default;
    virtual ~Fusewright() = default;

    const char* InterfaceName() override { return ""; }
    int InterfaceVersion() override { return INTERFACE_VERSION; }
    const char* Name() override { return ""; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int ParamCount() override { return 1; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    int SetMode(IOrvJtag* jtag, int mode, void* parentWindow) override;
    int SetChain(int count, const ChainDevice* devices) override;
    int SelectDevice(const char* name) override;
    void SetClock(int kind, double mhz) override;
    void SetLogStream(void* stream) override { log_ = static_cast<std::ostream*>(stream); }
    int Program(const char* imagePath) override;
    int GetErrorText(char* buffer, int size) override;
    int GetErrorClass() override { return errorClass_; }

    // Makes the progress window of each run; the module puts the dialog in, tests and tools none.
    using ProgressFactory = std::function<std::unique_ptr<SvfProgress>()>;
    static void setProgressFactory(ProgressFactory factory);

    int level() const { return level_; }
    int selected() const { return selected_; }

private:
    int failed(const char* text);
    void clearError();
    void listParameters() const;

    IOrvJtag* jtag_ = nullptr;
    int mode_ = 0;
    void* parent_ = nullptr;
    std::vector<ChainDevice> chain_;
    int selected_ = -1;
    double clockMhz_ = 10.0;
    int level_ = 0;
    std::ostream* log_ = nullptr;
    std::string path_;
    std::string error_;
    int errorClass_ = 0;
};

} // namespace fusewright
