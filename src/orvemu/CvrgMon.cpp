#include "orvemu/CvrgMon.h"

#include "KivTrace/coverage/KivCoverageParts.h"
#include "interfaces/IOrvInterface.h"

namespace {
// The four characters "CVRE": coverage recording on or off.
constexpr std::uint32_t coverageEnable = 0x43565245;
} // namespace

CvrgMon::CvrgMon(KivCoverageDrm* drm, IOrvObject* traceModule, KivCoverageMap* map)
    : OrvServiceBase(IORV_CVRG_MON_NAME, IORV_CVRG_VERSION, "CvrgMon", 100), drm_(drm), trace_(traceModule),
      map_(map) {}

int CvrgMon::Refresh() {
    if (drm_ == nullptr || map_ == nullptr)
        return 1;
    map_->clear();
    map_->refresh();
    if (server_ == nullptr)
        return 1;
    // Walk the space from change to change; every covered run is one range. A run that reaches the top
    // is reported too: the last bytes of the space are code like any other.
    std::uint32_t first = 0;
    bool covered = map_->isCovered(0);
    for (;;) {
        std::uint32_t next = 0;
        const bool changes = first < spaceTop && map_->findRange(!covered, first + 1, spaceTop, &next);
        const std::uint32_t last = changes ? next - 1 : spaceTop;
        if (covered)
            server_->addRange(first, last, 1);
        if (!changes)
            return 1;
        first = next;
        covered = !covered;
    }
}

int CvrgMon::Enable() {
    if (trace_ != nullptr) {
        trace_->LinkAttach("IOrvCvrgServer", attached_);
        return 1;
    }
    if (drm_ != nullptr)
        return drm_->controlExt(coverageEnable, 1) != 0 ? 1 : 0;
    return 0;
}

int CvrgMon::Disable() {
    if (trace_ != nullptr) {
        trace_->LinkAttach("IOrvCvrgServer", nullptr);
        return 1;
    }
    if (drm_ != nullptr)
        return drm_->controlExt(coverageEnable, 0) == 0 ? 1 : 0;
    return 0;
}

int CvrgMon::Clear() {
    if (drm_ != nullptr)
        drm_->control(2, 3, 1, 0);
    return ClearMap();
}

int CvrgMon::ClearMap() {
    if (map_ != nullptr)
        map_->clear();
    return 1;
}

bool CvrgMon::IsRangeLoaded(std::uint32_t first, std::uint32_t last) {
    return map_ != nullptr && map_->isRangeLoaded(first, last);
}

bool CvrgMon::IsCovered(std::uint32_t address) {
    return map_ != nullptr && map_->isCovered(address);
}

bool CvrgMon::FindRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) {
    return map_ != nullptr && map_->findRange(covered, from, to, found);
}
