/*
 * Bridges the generic link interface to a JTAG driver library loaded at run time. Open resets the
 * attached low-level link, chooses and loads a driver, connects, starts the controller and
 * remembers the driver's current device. After that txrx and tx validate a byte-coded request,
 * reselect that device, translate the command into one driver entry point and finish with send.
 * The public calls that touch the driver, the link or the settings hold the shared bridge lock,
 * because the current-bridge pointer is common to all bridge objects. Error text stays in force:
 * while one is set, txrx and tx refuse to work.
 */
#include "modules/link_c3x/OrvComUrdo.h"

#include "modules/link_c3x/BoardConfig.h"
#include "modules/link_c3x/UrdoShared.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace {

// ParamGetName indexes this table, while ParamGetValue and ParamSet compare against literals, so a
// new parameter needs an entry here, a higher PARAMETER_COUNT and a branch in both methods.
constexpr const char* PARAMETER_NAMES[OrvComUrdo::PARAMETER_COUNT] = {
    "BaseAddr", "_UrdoAPI", "_Processor", "_Model",     "_Delay",
    "_Led",     "BoardCfg", "BoardDID",   "_UrdoFlags", "Emulator"};
// The position is the value of family_, so the order must agree with the family constants and with
// TYPES in initWithDefaultBoard. VC33 has no entry because it is derived in Open and not selected
// by name.
constexpr const char* FAMILY_NAMES[4] = {"C2xx", "C5x", "C54x", "C3x"};
// Names with this prefix bypass the bridge's own settings and go to the loaded driver with the
// prefix cut off: "urdo.abc" asks the driver for "abc".
constexpr const char* DRIVER_PREFIX = "urdo.";
constexpr std::size_t DRIVER_PATH_LIMIT = 1023;

constexpr const char* NOT_READY = "Urdo DLL not loaded or JTAG controller not initialized.";

bool equalNoCase(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    // The length test comes first because the subtraction in the comparison would otherwise point
    // before the start of the text.
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && ::strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Whether a driver path names a network emulator driver: "QVTNet" in any case, looked for from the first
// "J" of the path on, or in the whole path when it has none.
bool namesNetworkDriver(const std::string& path) {
    std::string upper;
    for (char c : path)
        upper += char(std::toupper(static_cast<unsigned char>(c)));
    // For "lib\JtagQVTNet" the search starts at the "J" and succeeds; for "QVTNet\Jtag" it starts
    // after the match and fails. "C3x\UrdoVC33QVTNet" has no "J", so all of it is searched.
    const std::size_t j = upper.find('J');
    return upper.find("QVTNET", j == std::string::npos ? 0 : j) != std::string::npos;
}

// Succeeds only when the whole text is one number in the given base and not above limit. With base
// 16 and limit 0xFFFF, "240" gives 0x240, while "10000" and "24z" are refused. On failure value
// may already have been overwritten, so callers must use it only after a true result.
bool parseNumber(const char* text, int base, unsigned long limit, unsigned long& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtoul reports overflow only through errno and never clears it, so an old error must be
    // wiped first. It also accepts a minus sign and wraps the number, which is why the first
    // character is tested below.
    errno = 0;
    value = std::strtoul(text, &end, base);
    return errno == 0 && *end == '\0' && value <= limit && text[0] != '-';
}

// Assembles a little-endian word byte by byte, so neither alignment nor the host's byte order
// matters: 10 02 00 00 gives 0x210. The caller must have made sure that four bytes are there.
std::uint32_t loadWord(const unsigned char* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Inverse of loadWord, lowest byte first; it writes exactly four bytes.
void storeWord(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A folder only this user can enter, for the one-device board files, removed with what it holds.
class PrivateFolder {
public:
    // mkdtemp replaces the six X characters in place and creates the folder with access for the
    // owner only. When it fails path_ stays empty, which ok() reports and which makes the
    // destructor do nothing.
    PrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/urdo-board-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder() {
        if (path_.empty())
            return;
        // rmdir removes only an empty folder, so a further file created in it must be added to
        // this list or the folder stays behind.
        for (const char* name : {"__tmp.cfg", "__tmp.dat"})
            ::unlink(file(name).c_str());
        ::rmdir(path_.c_str());
    }
    // A copy would delete the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace

OrvComUrdo::OrvComUrdo(std::string moduleFolder) : moduleFolder_(std::move(moduleFolder)) {
    setName("URDO");
    setVersion(VERSION);
    networkDriver_ = namesNetworkDriver(driverPath_);
}

// Ends the session under the lock and withdraws the current-bridge pointer, but only if it still
// names this object; another bridge may have taken it over since.
OrvComUrdo::~OrvComUrdo() {
    std::lock_guard lock(urdo::bridgeLock());
    shutDown();
    if (urdo::currentBridge() == this)
        urdo::currentBridge() = nullptr;
}

// Blocks the calling thread. Open and callDriver use it with the bridge lock held, so other
// bridges wait as well.
void OrvComUrdo::pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int OrvComUrdo::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= PARAMETER_COUNT || !buffer)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, PARAMETER_NAMES[index]);
    return 1;
}

// Returns 1 with the text in buffer, or 0 for an unknown name. The buffer must hold
// ORV_TEXT_BUFFER_SIZE characters, since that is the bound used for copying. Numbers come back in
// the base ParamSet reads them in: BaseAddr and _UrdoFlags in hexadecimal, _Delay in decimal.
int OrvComUrdo::ParamGetValue(const char* name, char* buffer) {
    if (!name || !buffer)
        return 0;
    std::lock_guard lock(urdo::bridgeLock());
    if (::strncasecmp(name, DRIVER_PREFIX, std::strlen(DRIVER_PREFIX)) == 0) {
        if (!driver_.entry().ParamGet)
            return 0;
        const char* value = driver_.entry().ParamGet(name + std::strlen(DRIVER_PREFIX));
        if (!value)
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value);
        return 1;
    }
    const std::string key = name;
    char text[32];
    std::string value;
    if (equalNoCase(key, "BaseAddr")) {
        std::snprintf(text, sizeof text, "%x", unsigned(baseAddress_));
        value = text;
    } else if (equalNoCase(key, "_UrdoAPI")) {
        value = driverPath_;
    } else if (equalNoCase(key, "_Processor")) {
        // Open turns C3X into VC33 on account of the model. It is reported as C3x again, which is
        // a name ParamSet accepts and keeps the index inside the table.
        value = FAMILY_NAMES[family_ == VC33 ? C3X : family_];
    } else if (equalNoCase(key, "_Model")) {
        value = model_;
    } else if (equalNoCase(key, "_Delay")) {
        value = std::to_string(delay_);
    } else if (equalNoCase(key, "_Led")) {
        value = led_ ? "YES" : "NO";
    } else if (equalNoCase(key, "BoardCfg")) {
        value = boardCfg_;
    } else if (equalNoCase(key, "BoardDID")) {
        value = boardDid_;
    } else if (equalNoCase(key, "_UrdoFlags")) {
        std::snprintf(text, sizeof text, "%x", unsigned(flags_));
        value = text;
    } else if (equalNoCase(key, "Emulator")) {
        value = strovik_ ? "Strovik" : "QVTN";
    } else {
        return 0;
    }
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
    return 1;
}

// Stores a setting and returns 1, or returns 0 and leaves the setting unchanged when the name is
// unknown or a number or family does not parse. No driver is loaded here: a new path, family or
// model selects its driver at the next Open.
int OrvComUrdo::ParamSet(const char* name, const char* value) {
    if (!name)
        return 0;
    // Names starting with "@" belong to the base class, which also gets to judge a null value; the
    // null test for the other names therefore comes after this.
    if (name[0] == '@')
        return OrvCom::ParamSet(name, value);
    if (!value)
        return 0;
    std::lock_guard lock(urdo::bridgeLock());
    if (::strncasecmp(name, DRIVER_PREFIX, std::strlen(DRIVER_PREFIX)) == 0) {
        if (!driver_.entry().ParamSet)
            return 0;
        return driver_.entry().ParamSet(name + std::strlen(DRIVER_PREFIX), value) > 0 ? 1 : 0;
    }
    const std::string key = name;
    unsigned long number = 0;
    if (equalNoCase(key, "BaseAddr")) {
        if (!parseNumber(value, 16, 0xFFFF, number))
            return 0;
        baseAddress_ = std::uint16_t(number);
    } else if (equalNoCase(key, "_UrdoAPI")) {
        driverPath_ = std::string(value).substr(0, DRIVER_PATH_LIMIT);
        networkDriver_ = namesNetworkDriver(driverPath_);
    } else if (equalNoCase(key, "_Processor")) {
        int family = -1;
        for (int i = 0; i < 4; ++i)
            if (::strcasecmp(value, FAMILY_NAMES[i]) == 0)
                family = i;
        if (family < 0)
            return 0;
        family_ = family;
    } else if (equalNoCase(key, "_Model")) {
        model_ = value;
    } else if (equalNoCase(key, "_Delay")) {
        // The limit is the largest 32-bit signed value, so the conversion to int below cannot
        // change the number.
        if (!parseNumber(value, 10, 0x7FFFFFFF, number))
            return 0;
        delay_ = int(number);
    } else if (equalNoCase(key, "_Led")) {
        // Anything other than "YES" switches the setting off instead of being refused. Emulator
        // below works the same way: anything but "Strovik" selects QVTN.
        led_ = ::strcasecmp(value, "YES") == 0;
    } else if (equalNoCase(key, "BoardCfg")) {
        boardCfg_ = value;
    } else if (equalNoCase(key, "BoardDID")) {
        boardDid_ = value;
    } else if (equalNoCase(key, "_UrdoFlags")) {
        if (!parseNumber(value, 16, 0xFFFFFFFF, number))
            return 0;
        flags_ = std::uint32_t(number);
    } else if (equalNoCase(key, "Emulator")) {
        strovik_ = ::strcasecmp(value, "Strovik") == 0;
    } else {
        return 0;
    }
    return 1;
}

// Returns 0 when the link was taken and 1 when the name is not "ComLow", the reverse of the
// parameter methods. The pointer is only kept, not owned, so the object must outlive its use here;
// a null object detaches it and Open then refuses.
int OrvComUrdo::LinkAttach(const char* linkName, void* object) {
    if (!linkName || ::strcasecmp(linkName, "ComLow") != 0)
        return 1;
    std::lock_guard lock(urdo::bridgeLock());
    comLow_ = static_cast<IOrvCom*>(object);
    return 0;
}

int OrvComUrdo::IsOpened() {
    std::lock_guard lock(urdo::bridgeLock());
    return driver_.loaded() && initialised_ ? 1 : 0;
}

// Keeps an earlier, more specific message from being replaced by a general one.
void OrvComUrdo::setErrorOnce(const char* text) {
    if (!errorText()[0])
        setErrorText(text);
}

// Returns 1 with a working session or 0 with the reason in the error text. Failures after the
// driver is loaded go through shutDown, so no half-open session remains.
int OrvComUrdo::Open() {
    std::lock_guard lock(urdo::bridgeLock());
    urdo::currentBridge() = this;
    // shutDown tests family_ and uses the loaded driver, both of which are decided anew below, so
    // an earlier session has to end first.
    shutDown();
    clearErrorText();
    if (!comLow_) {
        setErrorText("No connection with the emulator.");
        return 0;
    }
    comLow_->Reset();
    pause(200);
    if (strovik_ && !checkStrovik())
        return 0;

    // This flag feeds the load call below, so it is cleared here lest an earlier opening influence
    // the present one.
    c3xStrovik_ = false;
    std::string driver = driverPath_;
    // A VC33 opening before may have set the flag for its own driver; the path decides again.
    networkDriver_ = namesNetworkDriver(driverPath_);
    // VC33 is accepted too because an earlier opening may have left it in family_. The model
    // decides afresh each time, so changing the model away from "VC33" brings the family back to
    // C3X.
    if (family_ == C3X || family_ == VC33) {
        if (equalNoCase(model_, "VC33")) {
            family_ = VC33;
            if (strovik_) {
                driver = "C3x\\UrdoVC33Strovik";
                networkDriver_ = false;
            } else {
                driver = "C3x\\UrdoVC33QVTNet";
                networkDriver_ = true;
            }
        } else {
            family_ = C3X;
            if (strovik_) {
                if (strovikVersion_ != 14) {
                    char text[ORV_TEXT_BUFFER_SIZE];
                    std::snprintf(text, sizeof text, "Model %s is not supported by the Strovik emulator.",
                                  model_.c_str());
                    setErrorText(text);
                    return 0;
                }
                driver = "C3x\\UrdoC3xStrovik";
                c3xStrovik_ = true;
            }
        }
    }

    if (!driver_.load(driver, moduleFolder_, networkKind() || c3xStrovik_)) {
        char text[ORV_TEXT_BUFFER_SIZE];
        std::snprintf(text, sizeof text, "Cannot load %s DLL", driver.c_str());
        setErrorText(text);
        return 0;
    }
    if (!connect()) {
        shutDown();
        return 0;
    }
    if (!initController()) {
        setErrorOnce("Cannot initialize JTAG controller.");
        shutDown();
        return 0;
    }
    // Kept so that each later request and shutDown can select this device again, whatever the
    // driver has been pointed at in between.
    device_ = driver_.entry().GetDevice();
    return 1;
}

// Checks that the pod echoes a greeting, then reads its version. Any failure leaves a message in
// the error text. It also overwrites strovikVersion_, which initController has to undo when it
// calls this a second time.
bool OrvComUrdo::checkStrovik() {
    comLow_->Reset();
    const std::uint8_t hello[3] = {0xA5, 0x5A, 0x00};
    std::uint8_t echo[3] = {};
    if (comLow_->txrx(3, hello, 3, echo) != 3) {
        setErrorText("Cannot turn on the JTAG controller in Strovik (communication error)");
        return false;
    }
    if (std::memcmp(hello, echo, 3) != 0) {
        setErrorText("Cannot turn on the JTAG controller in Strovik (incorrect response)");
        return false;
    }
    const std::uint8_t statusRequest = 0x10;
    std::uint8_t status = 0;
    if (comLow_->txrx(1, &statusRequest, 1, &status) != 1) {
        setErrorText("Cannot read the Strovik status");
        return false;
    }
    // Only the low four bits are the version: a status of 0x3E gives 14, the one version Open
    // accepts for a C3X that is not a VC33.
    strovikVersion_ = status & 0x0F;
    if (strovikVersion_ < 8) {
        char text[ORV_TEXT_BUFFER_SIZE];
        std::snprintf(text, sizeof text, "Strovik version %d or higher is required.", 8);
        setErrorText(text);
        return false;
    }
    if (strovikVersion_ >= 10) {
        char saved[ORV_TEXT_BUFFER_SIZE] = {};
        // Logging is turned off around this exchange. The saved setting is put back before the
        // result is tested, so a failed exchange restores it as well.
        const bool hadLog = comLow_->ParamGetValue("log", saved) != 0;
        comLow_->ParamSet("log", "0");
        const std::uint8_t second = 0x17;
        std::uint8_t answer = 0;
        const int got = comLow_->txrx(1, &second, 1, &answer);
        if (hadLog)
            comLow_->ParamSet("log", saved);
        if (got != 1) {
            setErrorText("Cannot read the Strovik status(2)");
            return false;
        }
    }
    return true;
}

// Starts the controller and records the outcome in initialised_. For C3X no driver call is made
// here; command 0 in callDriver does the Init for that family. Other families use the configured
// board file if both BoardDID and BoardCfg are set, otherwise a generated board with one device.
bool OrvComUrdo::initController() {
    if (family_ == C3X) {
        initialised_ = true;
        return true;
    }
    const bool ok =
        !boardDid_.empty() && !boardCfg_.empty() ? initWithBoardFile(boardCfg_) : initWithDefaultBoard();
    if (ok && strovik_) {
        // Only wakes the pod up again after the driver's start; what it answers changes nothing.
        char kept[ORV_TEXT_BUFFER_SIZE] = {};
        // checkStrovik may write an error text, and readyForRequest refuses all work while one is
        // set. The text from before is saved and put back, and so is the version.
        LastError(kept);
        const int version = strovikVersion_;
        checkStrovik();
        strovikVersion_ = version;
        clearErrorText();
        if (kept[0])
            setErrorText(kept);
    }
    initialised_ = ok;
    return ok;
}

// Finds the board file, compiles it if it is a text, and starts the driver with the result. A
// failed conversion sets no error text, so Open supplies its general message.
bool OrvComUrdo::initWithBoardFile(const std::string& file) {
    const auto existing = platform::findExisting(file);
    if (!existing) {
        char text[ORV_TEXT_BUFFER_SIZE];
        std::snprintf(text, sizeof text, "Cannot find %s configuration file", file.c_str());
        setErrorText(text);
        std::printf("ERROR: %s\n", text);
        std::fflush(stdout);
        return false;
    }
    std::string data = *existing;
    // "board.cfg" is compiled to "board.dat" beside it on every start; a file with another ending
    // is handed to the driver as it is.
    if (endsWithNoCase(data, ".cfg")) {
        data.replace(data.size() - 4, 4, ".dat");
        if (!urdo::compileBoardConfig(*existing, data)) {
            std::printf("ERROR: Board conversion error\n");
            std::fflush(stdout);
            return false;
        }
    }
    return driver_.entry().Init(baseAddress_, boardDid_.c_str(), data.c_str(), comLow_) == 1;
}

// Writes a board text with the single device CPU_A, compiles it and starts the driver with it.
// TYPES is indexed by family_; C3X does not get here, since initController returns earlier for it.
bool OrvComUrdo::initWithDefaultBoard() {
    static constexpr const char* TYPES[5] = {"TI320C2xx", "TI320C5x", "TI320C5xx", "", "TI320C33xx"};
    // The one-device board lives in a folder of its own, so two programs starting at once never
    // read each other's half-written file.
    PrivateFolder folder;
    if (!folder.ok())
        return false;
    const std::string text = folder.file("__tmp.cfg"), data = folder.file("__tmp.dat");
    {
        // The inner block closes the stream, and so flushes it, before the compiler opens the same
        // file.
        std::ofstream out(text, std::ios::binary);
        out << "; Board configuration file.\n"
            << "; Created by Krestovan for single device JTAG scan path.\n"
            << "\"CPU_A\" " << TYPES[family_] << "\n";
        if (!out)
            return false;
    }
    if (!urdo::compileBoardConfig(text, data))
        return false;
    // The folder and the data file vanish when this method returns, so the driver must finish
    // reading within Init.
    return driver_.entry().Init(baseAddress_, "CPU_A", data.c_str(), comLow_) == 1;
}

// Ends the session and may be called at any time, even with nothing open. The driver calls come
// first because they need the library loaded and the device still known; unload comes after
// leaveConnection for that reason.
void OrvComUrdo::shutDown() {
    if (initialised_ && driver_.loaded()) {
        driver_.entry().SetDevice(device_);
        if (family_ == VC33)
            driver_.entry().Quit();
    }
    initialised_ = false;
    leaveConnection();
    buffer_.clear();
    // clear alone keeps the allocated memory; this asks for it to be released between sessions.
    buffer_.shrink_to_fit();
    fill_ = 0;
    prefix_ = {};
    driver_.unload();
    device_ = nullptr;
}

int OrvComUrdo::Close() {
    std::lock_guard lock(urdo::bridgeLock());
    shutDown();
    clearErrorText();
    return 1;
}

// Data comes back only through txrx. The error text set here also blocks later requests until it
// is cleared, for example by Open or Close.
int OrvComUrdo::rx(int, unsigned char*) {
    std::lock_guard lock(urdo::bridgeLock());
    setErrorText("No command can be invoked by rx().");
    return -1;
}

namespace {

// Request bytes after the command byte that each command needs; -1 for unknown commands.
int requestLength(std::uint8_t command) {
    // These counts match the offsets callDriver reads: command 7 takes a 2-byte number, a 4-byte
    // value and one more byte, 7 in all. For command 5 the 9 covers the header only, and
    // checkRequest adds the data length.
    static constexpr int LENGTHS[14] = {0, -1, 0, 0, 9, 9, 3, 7, 5, 0, 2, 0, 0, 0};
    return command < 14 ? LENGTHS[command] : -1;
}

} // namespace

// Guards the raw reads and writes of callDriver, which does no length checks itself. Returns false
// with an error text set; the order of the tests decides which message a request with several
// faults gets.
bool OrvComUrdo::checkRequest(bool withReply, int txCount, const unsigned char* txBytes, int rxSize) {
    const char* few = withReply ? "Too few input parameters of txrx()." : "Too few input parameters of tx().";
    if (txCount < 1 || !txBytes) {
        setErrorText(few);
        return false;
    }
    const std::uint8_t command = txBytes[0];
    const int needed = requestLength(command);
    if (withReply) {
        if (rxSize < 1) {
            setErrorText("Too few output parameters of txrx().");
            return false;
        }
        if (needed < 0) {
            setErrorText("Unknown command of txrx().");
            return false;
        }
    } else {
        // These commands produce data, and callDriver stores some of it through the reply pointer,
        // which is null for tx.
        if (command == 2 || command == 4 || command == 6 || command == 13) {
            setErrorText("Command requires output parameters in tx().");
            return false;
        }
        if (needed < 0 || command == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Unknown command 0x%02x of tx().", unsigned(command));
            setErrorText(text);
            return false;
        }
    }
    if (command == 5) {
        // The data must be there in full, or the driver would read past the request.
        if (txCount < 10 || std::uint64_t(txCount) - 10 < loadWord(txBytes + 6)) {
            setErrorText(withReply ? "Too short input buffer parameter 'buf' of txrx()." : few);
            return false;
        }
    } else if (txCount - 1 < needed) {
        setErrorText(few);
        return false;
    }
    // One result byte plus a 4-byte word.
    if (withReply && (command == 6 || command == 13) && rxSize < 5) {
        setErrorText("Too few output parameters of txrx().");
        return false;
    }
    // A block of 16 needs a reply of 17, as the result byte goes in front. Adding the 1 in 64 bits
    // keeps a length of 0xFFFFFFFF from wrapping to zero.
    if (withReply && command == 4 && std::uint64_t(rxSize) < std::uint64_t(loadWord(txBytes + 6)) + 1) {
        setErrorText("Too short output buffer parameter 'buf' of txrx().");
        return false;
    }
    return true;
}

// Runs one command that checkRequest has accepted. p points just after the command byte and reply
// is null when called from tx. Data goes to reply + 1 onward, since txrx fills byte 0 with the
// returned result.
int OrvComUrdo::callDriver(std::uint8_t command, const unsigned char* p, unsigned char* reply) {
    const urdo::UrdoEntryPoints& e = driver_.entry();
    auto u16 = [&](int at) { return std::uint16_t(p[at] | p[at + 1] << 8); };
    switch (command) {
    case 0:
        // C3X takes no board name or file, and this is where its controller is really started, so
        // initialised_ follows the driver's answer.
        if (family_ == C3X) {
            initialised_ = e.Init(baseAddress_, nullptr, nullptr, comLow_) == 1;
            return initialised_ ? 1 : 0;
        }
        if (!initController())
            return 0;
        device_ = e.GetDevice();
        return 1;
    case 2: {
        int count = 0;
        return driverErrorReply(reply, 0, count);
    }
    case 3:
        e.ClrError();
        return 1;
    case 4:
        return e.CmdMBlockRead(p[0], loadWord(p + 1), loadWord(p + 5), reply ? reply + 1 : nullptr);
    case 5:
        return e.CmdMBlockWrite(p[0], loadWord(p + 1), loadWord(p + 5), p + 9);
    case 6: {
        // Starting from zero gives the reply a defined value even if the driver fails without
        // storing one.
        std::uint32_t value = 0;
        const int result = e.CmdRegRead(u16(0), &value, p[2]);
        storeWord(reply + 1, value);
        return result;
    }
    case 7:
        return e.CmdRegWrite(u16(0), loadWord(p + 2), p[6]);
    case 8:
        return e.CmdBpSet(p[0], loadWord(p + 1));
    case 9:
        return e.CmdBpReset();
    case 10: {
        // Through tx only the plain run is made, without the LED handling and the extra read
        // below.
        if (!reply)
            return e.CmdRun(u16(0));
        // The LED goes on before the run and off again if the run returns 0. Flag bit 2 suppresses
        // only the switching on.
        if (!(flags_ & 2))
            setLed(true);
        if ((flags_ & 1) && family_ == C2XX && networkKind()) {
            std::uint8_t scratch[4];
            e.CmdMBlockRead(0, 0, 4, scratch);
        }
        const int result = e.CmdRun(u16(0));
        if (result == 0)
            setLed(false);
        return result;
    }
    case 11: {
        const int result = e.CmdHalt();
        if (result != 0)
            setLed(false);
        return result;
    }
    case 12: {
        const int result = e.CmdReset();
        // Holds back the next command for 200 ms after a reset, whether or not the reset
        // succeeded.
        pause(200);
        return result;
    }
    case 13: {
        std::uint32_t status = 0;
        const int result = e.CmdStat(&status);
        storeWord(reply + 1, status);
        // The LED follows bit 1 of the status: 0x06 turns it on, 0x05 turns it off.
        setLed((status & 2) != 0);
        return result;
    }
    default:
        return 0;
    }
}

// Fetches the driver's error text into the reply and sets replyCount to the bytes used, including
// the result byte that the caller fills in.
int OrvComUrdo::driverErrorReply(unsigned char* reply, int replySize, int& replyCount) {
    char text[URDO_ERROR_TEXT_SIZE] = {};
    const int result = driver_.entry().Error(text);
    replyCount = 1;
    // The text goes after the result byte with its terminating zero, cut to fit; a caller that gave
    // room for the result only gets the result only.
    const std::size_t length = ::strnlen(text, sizeof text - 1);
    if (reply != nullptr && replySize > 1 && length > 0) {
        // Two bytes are reserved, for the result and the final zero: a 20-character text and a
        // replySize of 10 give 8 characters and a count of 10. The test for more than 1 keeps the
        // subtraction from going negative.
        const std::size_t copied = std::min(length, std::size_t(replySize - 2));
        std::memcpy(reply + 1, text, copied);
        reply[1 + copied] = 0;
        replyCount = int(copied) + 2;
    }
    return result;
}

// Common gate of txrx and tx, run before the request is looked at. The caller passes the message
// to use when the connection is gone.
bool OrvComUrdo::readyForRequest(const char* noConnection) {
    if (errorText()[0])
        return false;
    // Several bridges share one pointer, so each request claims it again before any driver call.
    urdo::currentBridge() = this;
    if (!driver_.loaded() || !initialised_) {
        setErrorText(NOT_READY);
        return false;
    }
    if (!checkConnection()) {
        setErrorText(noConnection);
        return false;
    }
    driver_.entry().SetDevice(device_);
    return true;
}

// Returns the number of valid bytes in rxBuffer, or -1 if the request was refused. A failure
// inside the driver is not a -1: it shows in byte 0, which holds the driver's result.
int OrvComUrdo::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    std::lock_guard lock(urdo::bridgeLock());
    if (!readyForRequest("No connection with the emulator."))
        return -1;
    // With the size at 0 checkRequest refuses the call, so the buffer is known to exist further
    // down.
    if (!rxBuffer)
        rxSize = 0;
    if (!checkRequest(true, txCount, txBytes, rxSize))
        return -1;
    const std::uint8_t command = txBytes[0];
    int errorCount = 1;
    // Command 2 is handled apart because its reply varies in length and needs the buffer size.
    const int result = command == 2 ? driverErrorReply(rxBuffer, rxSize, errorCount)
                                    : callDriver(command, txBytes + 1, rxBuffer);
    rxBuffer[0] = static_cast<unsigned char>(result);
    send();
    // The caller reads the status byte and what follows it; the count says how much of it is there.
    switch (command) {
    case 2:
        return errorCount;
    case 4:
        // checkRequest has ensured that this sum is no larger than rxSize, so it fits an int.
        return int(1 + loadWord(txBytes + 6));
    case 6:
    case 13:
        return 5;
    default:
        return 1;
    }
}

// For commands without reply data. 0 means that the request was accepted and passed on; the
// driver's own result is not returned.
int OrvComUrdo::tx(int count, const unsigned char* bytes) {
    std::lock_guard lock(urdo::bridgeLock());
    if (!readyForRequest("No connection with QVT net emulator."))
        return -1;
    if (!checkRequest(false, count, bytes, 0))
        return -1;
    callDriver(bytes[0], bytes + 1, nullptr);
    send();
    return 0;
}
