#pragma once
// The command set "Coverage control": most commands are rebuilt as sub-command texts of the target's
// code-coverage server; the hidden SET fills the coverage data with a regular pattern, FSCAN walks the
// covered ranges, and FREAD and FADD read the 80186 emulator's coverage memory block by block.
//
//     COVERAGE ENABLE        COVERAGE SAVE run.cvr /NOTIME        COVERAGE LIST 0x100 0x1FF

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivManager/CvrMap186.h"
#include "interfaces/IOrvCvrgServer.h"

class KivLoDrm;

class KivComParserCoverage : public KivComParser {
public:
    // The top of the coverage space.
    static constexpr std::uint32_t spaceTop = 0xFFFFF;

    explicit KivComParserCoverage(std::string_view name);
    ~KivComParserCoverage() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;

    // FSCAN's position, shared by every target: the next start and the last end.
    static void setScanPosition(std::uint32_t nextStart, std::uint32_t lastEnd);

protected:
    // The target's coverage server; null for a target without coverage.
    virtual IOrvCvrgServer* coverageServer(KivTarget& target);
    // The coverage memory behind the 80186 debug-resource layer.
    virtual std::unique_ptr<CvrMap186> coverageMap(KivLoDrm& drm);

private:
    // The sub-command text of a tag that the coverage server runs itself; false after an error line.
    bool commandText(const std::string& tag, KivCommandParams& params, KivCommandInput* input,
                     std::string& text, std::ostream& out);
    // The linear address of a parameter; false after "ERROR: Unknown address ...".
    bool linearAddress(const char* text, std::uint32_t& linear, std::ostream& out);
    std::int32_t fill(IOrvCvrgServer& server, KivCommandParams& params, std::ostream& out);
    std::int32_t scan(IOrvCvrgServer& server, KivCommandParams& params, std::ostream& out);
    std::int32_t readMemory(IOrvCvrgServer& server, KivTarget& target, bool add, KivCommandParams& params,
                            std::ostream& out);
};
