/*
 * Builds the coverage server of one target and connects it to its sources of data. Coverage bits
 * travel from the reader through the map to the monitor, while symbols and source files feed the
 * line source; monitor and line source are then attached to the server under the names "Mon" and
 * "Src". Run starts and stops are passed straight on to that server.
 */
#include "KivManager/KivCoverage186.h"

#include <cstring>

#include "KivDrm/KivLoDrm.h"
#include "KivManager/CvrMap186.h"
#include "KivManager/CvrSourceFiles.h"
#include "KivTrace/coverage/CvrCoverageMap186.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "KivTrace/coverage/OrvCvrgServerCommands.h"
#include "orvemu/CvrgMon.h"
#include "orvemu/CvrgSrc.h"

namespace {
// The debug-resource layer's controls as the coverage monitor sends them.
class CoverageDrm : public KivCoverageDrm {
public:
    explicit CoverageDrm(KivLoDrm& drm) : drm_(drm) {}
    std::int32_t control(std::int32_t code, std::uint32_t a1, std::uint32_t subKind,
                         std::uint32_t a3) override {
        return drm_.control(code, a1, subKind, a3, 0);
    }
    std::int32_t controlExt(std::uint32_t code, std::uint32_t a1) override {
        return drm_.controlExt(static_cast<std::int32_t>(code), a1, 0, 0, 0, 0);
    }

private:
    KivLoDrm& drm_;
};

// Page summaries and granule bits through the one reader of the emulator's coverage memory, which
// refuses a reply of the wrong length.
class ReaderSource : public CvrMapSource {
public:
    // Without init the reader's buffers stay empty and every read below would be refused.
    explicit ReaderSource(KivLoDrm& drm) : reader_(drm) { reader_.init(); }
    bool readSummary(std::uint32_t address, std::uint8_t* bytes) override {
        // Any address within the 64 KB page will do, as the division drops the rest: 0x23400 gives
        // page 2, and in readGranule granule 141.
        const std::uint32_t page = address / (CvrMap186::granuleSize * CvrMap186::granulesPerPage);
        if (!reader_.scanPage(page))
            return false;
        // The flags pointer cannot be null here, because a successful scan has already ruled out a
        // bad page and empty buffers.
        std::memcpy(bytes, reader_.pageFlags(page), CvrMap186::pageFlagBytes);
        return true;
    }
    bool readGranule(std::uint32_t address, std::uint8_t* bytes) override {
        const std::uint32_t granule = address / CvrMap186::granuleSize;
        if (!reader_.loadGranule(granule))
            return false;
        std::memcpy(bytes, reader_.granuleBits(granule), CvrMap186::granuleBytes);
        return true;
    }

private:
    CvrMap186Reader reader_;
};
} // namespace

// The parts hold plain pointers to one another, so the member order in the class matters: each is
// built after those its constructor takes, and destroyed before them.
KivCoverage186::KivCoverage186(KivLoDrm& drm, KivSymBase* symbols, KivSymSourceServer* sources)
    : drm_(std::make_unique<CoverageDrm>(drm)), reader_(std::make_unique<ReaderSource>(drm)),
      map_(std::make_unique<CvrCoverageMap186>(reader_.get())),
      files_(std::make_unique<CvrSourceFiles>(sources)),
      source_(std::make_unique<CvrgSrc>(symbols, files_.get())),
      monitor_(std::make_unique<CvrgMon>(drm_.get(), nullptr, map_.get())),
      server_(std::make_unique<OrvCvrgServer>()),
      commands_(std::make_unique<OrvCvrgServerCommands>(*server_)) {
    // The monitor is built before the server exists, so it gets the server only now.
    monitor_->setServer(server_.get(), static_cast<KivCoverageServer*>(server_.get()));
    server_->LinkAttach("Src", static_cast<IOrvCvrgSrc*>(source_.get()));
    server_->LinkAttach("Mon", static_cast<IOrvCvrgMon*>(monitor_.get()));
}

// Defined here because the header only forward-declares the parts, and unique_ptr needs their
// complete types to delete them.
KivCoverage186::~KivCoverage186() = default;

IOrvCvrgServer* KivCoverage186::commands() {
    return commands_.get();
}

void KivCoverage186::resume() {
    server_->RunStarted();
}

void KivCoverage186::suspend() {
    server_->RunStopped();
}

std::int32_t KivCoverage186::state() {
    return server_->State();
}
