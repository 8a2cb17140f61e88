#pragma once
// The chain tools of a JTAG chain object: whether the scan path works and at which clock, whether
// pulsing pins disturbs it, what devices the chain holds (stored into a configuration of the database),
// whether a configured chain matches a fresh scan, and a check of ARM cores.

#include "JtagKnownDevices.h"
#include "core/OrvObject.h"
#include "core/StopWatch.h"
#include "interfaces/IOrvJtagUtil.h"

#include <string>
#include <vector>

class IOrvJtagCfg;
class IOrvJtagLow;

class OrvJtagUtil : public OrvObjectImpl<IOrvJtagUtil> {
public:
    // The stress check stops after this many passes or this much time, whichever comes first.
    static constexpr int STRESS_PASSES = 200;
    static constexpr std::uint64_t STRESS_MICROSECONDS = 500000;

    // How the tools wait for pins to settle, and the counter their stopwatch reads; null gives the
    // thread's sleep and the monotonic clock back. Tests hand in their own.
    static void setPause(void (*pause)(int ms));
    static void setCounter(StopWatch::Counter counter, std::int64_t frequency);

    OrvJtagUtil();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    int LinkAttach(const char*, void*) override { return -1; }
    int LinkRelease(const char*) override { return -1; }
    int InterfaceGetCount() override { return 1; }
    const char* InterfaceGetName(int index) override { return index == 0 ? IORV_JTAG_UTIL_NAME : nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

    int SetOutputEnable(int flag) override;
    void* SetOutput(void* target) override;
    const char* LastErrorText() override { return error_.c_str(); }
    int ScanTest(IOrvJtag* jtag, int masks) override;
    int ClockTest(IOrvJtag* jtag, int* clock, int flags) override;
    int DetectChain(IOrvJtag* jtag, JtagCfgRecord* configuration) override;
    int VerifyChain(IOrvJtag* jtag, JtagCfgRecord* configuration) override;
    int CheckDevice(IOrvJtagAcc* access, const char* family, const char* model) override;

    const std::vector<JtagKnownDevice>& knownDevices() const { return devices_; }
    // The devices read from the configuration's scan record and stored into it: their number, or 0 with
    // the text in LastErrorText. irLengths, in chain-geometry order, fill lengths the scans leave open.
    int analyse(IOrvJtagCfg* cfg, JtagCfgRecord* configuration, const std::vector<int>& irLengths);

private:
    // The scan-path and stress checks work on the whole-chain access and its packet.
    struct Chain {
        IOrvJtagAcc* access;
        IOrvJtagLow* low;
    };
    // The whole-chain access and its packet, or both null (and the chain closed again).
    static Chain openChain(IOrvJtag* jtag);
    int scanPath(const Chain& chain, int flags);
    int stress(const Chain& chain, int devices);
    int clockSearch(const Chain& chain, int start, int max, int flags, int& found);
    int scanTestPass(const Chain& chain, int pass, int masks, int devices);
    int baseline(const Chain& chain);

    bool addDatabaseDevices(IOrvJtag* jtag);
    bool capture(IOrvJtag* jtag, IOrvJtagCfg*& cfg, JtagCfgRecord* configuration);
    int verify(IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* configuration);
    bool armCheck(IOrvJtagAcc* access, const std::string& family);

    std::string error_;
    int outputEnable_ = 0;
    void* output_ = nullptr;
    std::vector<JtagKnownDevice> devices_;
    bool databaseAdded_ = false;
};
