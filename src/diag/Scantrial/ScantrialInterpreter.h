#pragma once
// The JTAG test command interpreter: lines that drive an emulator's raw link (bytes written, read and
// compared), its JTAG controller (instruction bytes and old-style scans) or the chain layer's JTAG
// command language, chosen by ".init" or by the first line. Universal commands (modes, command files,
// display settings, prompts, comments) work in every mode. Results: 0 success, else a failure number.

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class OrvJtagCmdExec;
class IOrvAPI;

namespace scantrial {

class ScantrialInterpreter {
public:
    enum class Mode { NotChosen, Raw, Hoz51, OldJtag, Language };
    // A call of the access that moves or sets the TAP state, as the j sub-commands name them.
    using StateCall = int (IOrvJtagAcc::*)(int);

    static constexpr int BUFFER_SIZE = 2048;
    static constexpr int BYTE_BUFFER_SIZE = 16384;
    static constexpr std::size_t FILE_LINE_MAX = 398;
    static constexpr int EXEC_DEPTH_MAX = 16;

    // Verbosity bits; all set is quiet.
    static constexpr int NOCMD = 1;
    static constexpr int NOIN = 2;
    static constexpr int QUIET = 3;
    // Buffer display forms.
    static constexpr int SHOW_HEX32 = 1;
    static constexpr int SHOW_BASE2 = 2;

    ScantrialInterpreter();
    ~ScantrialInterpreter();

    // Binds link and stream and starts over: no mode, no JTAG objects, the whole chain selected.
    void init(IOrvCom* link, std::ostream* out);
    // Whether `init` bound a stream: before it, lines have nowhere to go and are not run.
    bool initialised() const { return out_ != nullptr; }
    int runLine(const char* line);

    void setRepeatCount(int count) { repeat_ = count; }
    // Pauses (".s", ".r", ".init r") go through this; tests replace it.
    void setSleep(std::function<void(int ms)> sleep) { sleep_ = std::move(sleep); }
    // The broker the JTAG start-up creates its chain object through; null: the process's broker.
    void setBroker(std::function<IOrvAPI*()> broker) { broker_ = std::move(broker); }

    Mode mode() const { return mode_; }
    const std::vector<std::uint8_t>& recentRead() const { return recent_; }

private:
    struct Outcome;

    int dispatch(const char* line, bool& resultLine, bool& flush);
    int initCommand(const char* p);
    int execCommand(const char* p, bool changeFolder);
    int runFile(const std::string& name, const std::string& shownName);
    int dotCommand(const char* line, const char* p, bool& resultLine);
    int promptLine(const char* line, const char* p);
    bool prompt(const char* text);
    int modeCommand(const char* line, const char* p, bool& resultLine, bool& flush);
    int jtagStartup();
    void releaseJtag();
    void abandonJtag();
    void flushJtag();
    void universalHelp();

    // Old JTAG mode.
    int oldJtagCommand(const char* line, const char* p, bool& resultLine);
    int lCommand(const char* p);
    // The l sub-commands, each given the line behind its keyword.
    int lWrite(const char* p);
    int lRead(const char* p);
    int lCount(const char* p);
    int lTms(const char* p);
    int lScan(const char* p);
    int lCmd0(const char* p);
    int lCmd1(const char* p);
    int lSend(const std::vector<std::uint8_t>& bytes);
    int jCommand(const char* p);
    // Whether a device is selected; said when not.
    bool deviceSelected();
    int jState(const char* p, StateCall call);
    // xc: the extra pins changed by an operator and a hex value.
    int jChangePins(const char* p);
    int jSelect(const char* p, bool hasNumber, int device);
    int jGeometry(const char* p);
    int jScan(const char* p, const char* kind);
    int jPins(bool delta);
    int jClock(const char* p);
    int patternCompare(const char* p);
    void lHelp();
    void jHelp();
    void showBuffer(const char* name, int bits, const std::uint8_t* data);
    void showPins(int value);
    // Writes "*** ERROR: " and the text.
    void error(const std::string& text);

    // Raw link modes.
    int rawCommand(const char* line, const char* p, bool& resultLine);
    int byteLine(const char* p, int count);
    int bytePass(const char* p, bool display, const std::string& pass);
    void rawHelp();
    void byteHelp();
    void showBytes(const char* label, const std::uint8_t* bytes, int count);

    bool quiet() const { return (verbosity_ & QUIET) == QUIET; }
    bool jtagMode() const { return mode_ == Mode::OldJtag || mode_ == Mode::Language; }
    bool rawMode() const { return mode_ == Mode::Raw || mode_ == Mode::Hoz51; }

    IOrvCom* link_ = nullptr;
    std::ostream* out_ = nullptr;
    Mode mode_ = Mode::NotChosen;
    bool rawLink_ = false;
    // A start-up for ".init j" failed: the next mode command repeats it in place of running.
    bool initJPending_ = false;
    IOrvAPI* api_ = nullptr;
    IOrvJtag* jtag_ = nullptr;
    IOrvJtagAcc* access_ = nullptr;
    IOrvJtagLow* low_ = nullptr;
    std::unique_ptr<OrvJtagCmdExec> exec_;
    int selected_ = -1;
    std::vector<std::uint8_t> recent_;
    int verbosity_ = 0;
    bool debug_ = false;
    int showForms_ = SHOW_HEX32 | SHOW_BASE2;
    std::string failureMessage_;
    int repeat_ = 0;
    int execDepth_ = 0;
    std::vector<std::uint8_t> readBuffer_;
    std::function<void(int)> sleep_;
    std::function<IOrvAPI*()> broker_;
};

// Shared by the command sets: case-insensitive keyword followed by white space, ";" or the end; on a
// match `p` moves past it.
bool matchKeyword(const char*& p, const char* keyword);
void skipBlanks(const char*& p);
// Decimal, or "0x" and hex digits; "_" separates digits and is ignored. False when none is there.
bool readNumber(const char*& p, long long& value);

} // namespace scantrial
