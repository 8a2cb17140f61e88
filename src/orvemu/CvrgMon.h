#pragma once
// What the emulator or a trace module recorded as covered, handed to the coverage server.

#include "interfaces/IOrvCvrg.h"
#include "orvemu/OrvServiceBase.h"

class IOrvObject;
class KivCoverageDrm;
class KivCoverageMap;
class KivCoverageServer;

class CvrgMon : public OrvServiceBase<IOrvCvrgMon> {
public:
    // The top of the coverage space the emulator records.
    static constexpr std::uint32_t spaceTop = 0xFFFFF;

    CvrgMon(KivCoverageDrm* drm, IOrvObject* traceModule, KivCoverageMap* map);
    // `attached` is what the trace module is given as "IOrvCvrgServer".
    void setServer(KivCoverageServer* server, void* attached) {
        server_ = server;
        attached_ = attached;
    }

    int Refresh() override;
    int Query8() override { return 1; }
    int Enable() override;
    int Disable() override;
    int Query11() override { return 0; }
    int Clear() override;
    int ClearMap() override;
    bool IsRangeLoaded(std::uint32_t first, std::uint32_t last) override;
    bool IsCovered(std::uint32_t address) override;
    bool FindRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override;

private:
    KivCoverageDrm* drm_;
    IOrvObject* trace_;
    KivCoverageMap* map_;
    KivCoverageServer* server_ = nullptr;
    void* attached_ = nullptr;
};
