#pragma once
// A coverage monitor that answers every query as an emulator with coverage would, with everything loaded
// and nothing covered; tests, fuzz targets and benchmarks override what they script.

#include <cstdint>

#include "interfaces/IOrvCvrg.h"

class StubCvrgMon : public IOrvCvrgMon {
public:
    virtual ~StubCvrgMon() = default;

    const char* InterfaceName() override { return "IOrvCvrgMon"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "StubCvrgMon"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Refresh() override { return 1; }
    int Query8() override { return 1; }
    int Enable() override { return 1; }
    int Disable() override { return 1; }
    int Query11() override { return 0; }
    int Clear() override { return 1; }
    int ClearMap() override { return 1; }
    bool IsRangeLoaded(std::uint32_t, std::uint32_t) override { return true; }
    bool IsCovered(std::uint32_t) override { return false; }
    bool FindRange(bool, std::uint32_t, std::uint32_t, std::uint32_t*) override { return false; }
};
