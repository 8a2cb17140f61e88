#pragma once
// The coverage of an 80186 target: its coverage server over the emulator's coverage memory, read
// through the debug-resource layer, with line information from the target's symbols, and told of runs by
// the CPU layer.

#include <memory>

#include "KivLoI186/KivLoCpu186.h"

class CvrCoverageMap186;
class CvrMapSource;
class CvrSourceFiles;
class CvrgMon;
class CvrgSrc;
class IOrvCvrgServer;
class KivCoverageDrm;
class KivLoDrm;
class KivSymBase;
class KivSymSourceServer;
class OrvCvrgServer;
class OrvCvrgServerCommands;

class KivCoverage186 : public KivLoCoverageRuns {
public:
    KivCoverage186(KivLoDrm& drm, KivSymBase* symbols, KivSymSourceServer* sources);
    ~KivCoverage186() override;

    OrvCvrgServer& server() { return *server_; }
    IOrvCvrgServer* commands();

    void resume() override;
    void suspend() override;
    std::int32_t state() override;

private:
    std::unique_ptr<KivCoverageDrm> drm_;
    std::unique_ptr<CvrMapSource> reader_;
    std::unique_ptr<CvrCoverageMap186> map_;
    std::unique_ptr<CvrSourceFiles> files_;
    std::unique_ptr<CvrgSrc> source_;
    std::unique_ptr<CvrgMon> monitor_;
    std::unique_ptr<OrvCvrgServer> server_;
    std::unique_ptr<OrvCvrgServerCommands> commands_;
};
