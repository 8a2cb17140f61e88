/*
 * Sets up, opens, resets and closes the link to one USB emulator and answers its escape codes.
 * Settings arrive as text through ParamSet, which sorts names by their first character before it
 * looks in one table of getter and setter pairs. Open turns the stored device name into a path,
 * questions the device, settles sharing and opens two pipes; only then does it fill the members
 * that Reset and ComEscape work with. opened_ guards those members: while it is false, Reset and
 * escape codes from 256 up are refused. Open and Reset report failures through fail, which leaves
 * an error text and a log line and returns 0.
 */
#include "modules/link_usb/OrvComUSB.h"

#include "interfaces/OrvComUSBEscape.h"
#include "modules/link_usb/DevEnumUSB.h"
#include "modules/link_usb/UsbMaintenance.h"
#include "modules/link_usb/UsbTransferLock.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <strings.h>

namespace {

constexpr std::uint32_t SHARED_ACCESS_CLAIM = 0x00010001;
constexpr std::uint16_t CPU_CONTROL_ADDRESS = 0xE601;
// The two resets pass reply buffers of different sizes, this one when opening and the smaller one
// in Reset. Neither caller looks at the reply's content or length.
constexpr int RESET_REPLY_AT_OPEN = 256;
constexpr int RESET_REPLY = 16;
constexpr int DRIVER_BLOCK = 64;
// Counted in bytes, not words: it sizes the byte buffer of ORV_USB_ESC_DRIVER_WORDS, and a reply
// of another length is refused there.
constexpr int DRIVER_WORDS = 32;
// In a device name made of a number, 0 to 100 is a place in the device list and anything larger a
// serial number, so a serial number of 100 or less cannot be used to choose a device.
constexpr unsigned long LARGEST_INDEX = 100;

// Letter case is ignored, and a null on either side matches nothing, so callers may pass names
// from outside unchecked.
bool same(const char* a, const char* b) {
    return a && b && ::strcasecmp(a, b) == 0;
}

// A whole decimal number, or hexadecimal after "0x" when allowed.
bool parseNumber(const char* text, bool hexAllowed, long& number) {
    if (!text || !*text)
        return false;
    int base = 10;
    // The prefix is skipped here and strtol starts behind it. "0x1F" gives 31, while "0x" alone
    // leaves no digits and is refused by the test of end below.
    if (hexAllowed && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    char* end = nullptr;
    errno = 0;
    number = std::strtol(text, &end, base);
    // Trailing characters and values too large for a long are refused. The range that makes sense
    // is left to each caller.
    return end != text && *end == '\0' && errno != ERANGE;
}

// A size with an optional "K" (times 1024), 0..0x10000.
bool parseSize(const char* text, int& size) {
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    // "64K" becomes 65536, just within the limit, and "65K" becomes 66560 and is refused below.
    // Nothing may follow the K.
    if (*end == 'k' || *end == 'K') {
        number *= 1024;
        ++end;
    }
    if (*end != '\0' || number < 0 || number > OrvComUSB::MAX_TRANSFER_SIZE)
        return false;
    // Written only once all checks have passed. setMaxWrite hands in its member directly and
    // relies on a refused text leaving it unchanged.
    size = static_cast<int>(number);
    return true;
}

// The reverse of parseSize: 65536 gives "64K" and 1000 gives "1000". Zero is singled out because
// it also divides evenly by 1024 and would otherwise read "0K".
std::string formatSize(int size) {
    char text[24];
    if (size % 1024 == 0 && size != 0)
        std::snprintf(text, sizeof text, "%dK", size / 1024);
    else
        std::snprintf(text, sizeof text, "%d", size);
    return text;
}

// The driver takes its words little-endian; the caller's are in host order.
void putWord(std::uint8_t* bytes, std::uint32_t value) {
    // Lowest byte first whatever the host's own order: 0x00010001 becomes 01 00 01 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// Copied byte by byte because the caller's pointer need not be aligned for a 32-bit read.
std::uint32_t hostWord(const void* data) {
    std::uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

UsbHost usbHost() {
    UsbHost host;
    // The steady clock does not jump when the system time is set, so waits measured with it keep
    // their length.
    host.now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    host.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // hardware_concurrency may answer 0 when the number is unknown; at least one processor is
    // assumed then.
    host.processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    Dl_info where{};
    // Looking up the address of a function in this module yields the file that the module was
    // loaded from. If the lookup fails, modulePath stays empty.
    if (::dladdr(reinterpret_cast<void*>(&usbHost), &where) && where.dli_fname)
        host.modulePath = where.dli_fname;
    return host;
}

// One row of the parameter table: the name and the two member functions that turn the setting into
// text and back. A setter returns 1 when it accepts the text and 0 when it refuses it.
struct OrvComUSB::Parameter {
    const char* name;
    std::string (OrvComUSB::*get)() const;
    int (OrvComUSB::*set)(const char*);
};

// The order of the rows is the index order that ParamGetName shows to callers, so moving a row
// changes what an index means. Names starting with '*' can be read only, as ParamSet refuses them
// before it looks here. "perflog", "dump" and the '!' commands are handled in ParamSet and have no
// row, so they are neither listed nor readable.
const OrvComUSB::Parameter OrvComUSB::PARAMETERS[] = {
    {"*info", &OrvComUSB::getInfo, &OrvComUSB::setRefused},
    {"*product", &OrvComUSB::getProduct, &OrvComUSB::setRefused},
    {"device", &OrvComUSB::getDevice, &OrvComUSB::setDevice},
    {"timeout", &OrvComUSB::getTimeout, &OrvComUSB::setTimeout},
    {"_log", &OrvComUSB::getLog, &OrvComUSB::setLog},
    {"*err", &OrvComUSB::getEmpty, &OrvComUSB::setRefused},
    {"txrxmode", &OrvComUSB::getTxRxMode, &OrvComUSB::setTxRxMode},
    {"fastread110", &OrvComUSB::getFastRead, &OrvComUSB::setFastRead},
    {"maxreadsize", &OrvComUSB::getMaxRead, &OrvComUSB::setMaxRead},
    {"maxwritesize", &OrvComUSB::getMaxWrite, &OrvComUSB::setMaxWrite},
    {"sharedmode", &OrvComUSB::getShared, &OrvComUSB::setShared},
    {"framer", &OrvComUSB::getFramer, &OrvComUSB::setFramer},
    {"mode", &OrvComUSB::getMode, &OrvComUSB::setMode},
};

OrvComUSB::OrvComUSB(UsbHost host) : host_(std::move(host)) {
    UsbHost real = usbHost();
    // A host may supply just one of the two functions; each empty one is replaced, so both can be
    // called without a check later.
    if (!host_.now)
        host_.now = real.now;
    if (!host_.sleep)
        host_.sleep = real.sleep;
    setName("OrvComUSB");
    setVersion(VERSION);
    // "overlapped" is the default; it serves only a computer with one processor.
    mode_ = host_.processors > 1 ? TxRxMode::NotOverlapped : TxRxMode::Overlapped;
    UsbTransferLock::mutex(host_.processors);
}

OrvComUSB::~OrvComUSB() {
    // Close comes first because it still writes log lines; the log file may be closed only after
    // it.
    Close();
    perf_.close();
    if (logFile_)
        std::fclose(logFile_);
}

IOrvInterface* OrvComUSB::AcquireInterface(const char* interfaceName) {
    if (same(interfaceName, IORV_COM_DEV_NAME_NAME)) {
        // Each call makes a new lister that belongs to the caller until it is given back through
        // ReleaseInterface. When no memory is left for the object the result is null.
        IOrvComDevName* lister = new (std::nothrow) DevEnumUSB;
        return lister;
    }
    return OrvCom::AcquireInterface(interfaceName);
}

void OrvComUSB::ReleaseInterface(IOrvInterface* object) {
    // The interface name alone decides that the object is a DevEnumUSB, so an object that answers
    // with this name must have come from AcquireInterface above. Everything else goes to the base
    // class.
    if (object && same(object->InterfaceName(), IORV_COM_DEV_NAME_NAME)) {
        delete static_cast<DevEnumUSB*>(static_cast<IOrvComDevName*>(object));
        return;
    }
    OrvCom::ReleaseInterface(object);
}

int OrvComUSB::ParamCount() {
    return static_cast<int>(std::size(PARAMETERS));
}

int OrvComUSB::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= ParamCount())
        return 0;
    // The caller's buffer must have room for ORV_TEXT_BUFFER_SIZE bytes; no size is passed in. The
    // same holds for ParamGetValue.
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, PARAMETERS[index].name);
    return 1;
}

const OrvComUSB::Parameter* OrvComUSB::findParameter(const char* name) const {
    for (const Parameter& parameter : PARAMETERS) {
        if (same(parameter.name, name))
            return &parameter;
    }
    return nullptr;
}

int OrvComUSB::ParamGetValue(const char* name, char* buffer) {
    const Parameter* parameter = findParameter(name);
    if (!parameter)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, (this->*parameter->get)().c_str());
    return 1;
}

int OrvComUSB::ParamSet(const char* name, const char* value) {
    // The first character is examined before the table: '*' is refused, '@' belongs to the base
    // class and '!' starts a command, which is passed on without its mark.
    if (!name || name[0] == '*')
        return 0;
    if (name[0] == '@')
        return OrvCom::ParamSet(name, value);
    if (name[0] == '!')
        return command(name + 1, value);
    if (same(name, "perflog"))
        return value && perf_.open(value) ? 1 : 0;
    if (same(name, "dump"))
        return setDump(value);
    const Parameter* parameter = findParameter(name);
    if (!parameter)
        return 0;
    return (this->*parameter->set)(value);
}

int OrvComUSB::command(const char* name, const char* value) {
    // Held until the command has finished, so it does not run in the middle of work done under the
    // same lock.
    UsbTransferLock guard(host_.processors);
    if (same(name, "log")) {
        if (level_ != 0)
            writeLog(USB_LOG_INFO, value ? value : "");
        return 1;
    }
    if (same(name, "sync")) {
        accessLock_.sync(value);
        return 1;
    }
    return 0;
}

std::string OrvComUSB::getInfo() const {
    if (!opened_)
        return "USB (Not opened)";
    char text[128];
    // The version is binary-coded decimal, so hexadecimal output shows its digits: 0x0110 gives
    // "USB1.10". With a low byte of zero the fraction is left out, and 0x0200 gives "USB2".
    int used = (usbVersion_ & 0xFF)
                   ? std::snprintf(text, sizeof text, "USB%x.%x", usbVersion_ >> 8, usbVersion_ & 0xFF)
                   : std::snprintf(text, sizeof text, "USB%x", usbVersion_ >> 8);
    std::snprintf(text + used, sizeof text - used, ";VER=%x.%02x;VID_%04X&PID_%04X&DID_%04X",
                  driverVersion_ >> 8, driverVersion_ & 0xFF, descriptor_.vendor, descriptor_.product,
                  descriptor_.release);
    return text;
}

std::string OrvComUSB::getTimeout() const {
    return std::to_string(timeout_);
}

std::string OrvComUSB::getTxRxMode() const {
    switch (mode_) {
    case TxRxMode::None:
        return "none";
    case TxRxMode::Overlapped:
        return "overlapped";
    case TxRxMode::NotOverlapped:
        break;
    }
    return "notoverlapped";
}

std::string OrvComUSB::getMaxRead() const {
    return formatSize(maxRead_);
}

std::string OrvComUSB::getMaxWrite() const {
    return formatSize(maxWrite_);
}

std::string OrvComUSB::getMode() const {
    return std::to_string(modeWord_);
}

int OrvComUSB::setDevice(const char* value) {
    // The name cannot change while a device is open, so "device" keeps naming the one in use.
    // Whether such a device exists is found out only by Open.
    if (opened_ || !value || std::strlen(value) >= DEVICE_NAME_SIZE)
        return 0;
    device_ = value;
    return 1;
}

int OrvComUSB::setTimeout(const char* value) {
    long seconds = 0;
    // Whole seconds from 0 to 99; timeoutMs multiplies them by 1000.
    if (!parseNumber(value, false, seconds) || seconds < 0 || seconds > 99)
        return 0;
    timeout_ = static_cast<int>(seconds);
    return 1;
}

int OrvComUSB::setLog(const char* value) {
    // The shared log, once on, decides the level for the whole process.
    if (UsbSharedLog::active())
        return 1;
    UsbLogSetting setting;
    if (!parseUsbLogSetting(value, level_, setting))
        return 0;
    if (!setting.file.empty()) {
        // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
        std::FILE* file = platform::openFileStream(setting.file, "w", platform::OtherFiles::writeThrough);
        // The new file is opened before the old one is closed. If that fails, the former log file
        // and level both stay in use.
        if (!file)
            return 0;
        if (logFile_)
            std::fclose(logFile_);
        logFile_ = file;
    }
    level_ = setting.level;
    return 1;
}

int OrvComUSB::setTxRxMode(const char* value) {
    if (same(value, "none"))
        mode_ = TxRxMode::None;
    else if (same(value, "notoverlapped"))
        mode_ = TxRxMode::NotOverlapped;
    else if (same(value, "overlapped"))
        mode_ = host_.processors > 1 ? TxRxMode::NotOverlapped : TxRxMode::Overlapped;
    else
        return 0;
    return 1;
}

int OrvComUSB::setFastRead(const char* value) {
    if (same(value, "yes"))
        fastRead110_ = true;
    else if (same(value, "no"))
        fastRead110_ = false;
    return 1;
}

int OrvComUSB::setMaxRead(const char* value) {
    int size = 0;
    if (!parseSize(value, size))
        return 0;
    // Zero stands for the default of 0x10000 bytes, so maxRead_ is never 0 and "0" reads back as
    // "64K". setMaxWrite in contrast keeps a zero as it is.
    maxRead_ = size == 0 ? DEFAULT_READ_SIZE : size;
    return 1;
}

int OrvComUSB::setMaxWrite(const char* value) {
    return parseSize(value, maxWrite_) ? 1 : 0;
}

int OrvComUSB::setShared(const char* value) {
    // openDevice reads this flag to choose how it deals with sharing, so a change while the device
    // is open does not alter a claim already made.
    if (same(value, "yes"))
        shared_ = true;
    else if (same(value, "no"))
        shared_ = false;
    else
        return 0;
    return 1;
}

int OrvComUSB::setFramer(const char* value) {
    framerText_ = value ? value : "";
    if (opened_) {
        framer_.apply(framerText_);
        // Bytes decoded under the former setting are dropped, so that no later read hands them
        // out. The position has to go back to 0 together with the contents.
        channel0_.clear();
        channel0Pos_ = 0;
    }
    return 1;
}

int OrvComUSB::setDump(const char* value) {
    // The statistics are written out before a capital 'C' in the value zeroes them, so the last
    // counts are not lost.
    dump_.write(framer_.statistics());
    if (value && std::strchr(value, 'C'))
        framer_.zero();
    return 1;
}

int OrvComUSB::setMode(const char* value) {
    long number = 0;
    // The word is 32 bits wide, and hexadecimal is accepted: "0x3" is stored as 3 and reads back
    // as "3". Reset acts on its two lowest bits.
    if (!parseNumber(value, true, number) || number < 0 || number > 0xFFFFFFFFL)
        return 0;
    modeWord_ = static_cast<std::uint32_t>(number);
    return 1;
}

int OrvComUSB::LinkAttach(const char* linkName, void* object) {
    if (same(linkName, "dump"))
        dump_.attach(object);
    else if (same(linkName, "VioTerminal"))
        terminal_.attach(object);
    else
        return OrvCom::LinkAttach(linkName, object);
    // Zero is the answer for the two links handled here; the result for other names is the base
    // class's own.
    return 0;
}

int OrvComUSB::LinkRelease(const char* linkName) {
    if (same(linkName, "dump"))
        dump_.attach(nullptr);
    else if (same(linkName, "VioTerminal"))
        terminal_.attach(nullptr);
    else
        return OrvCom::LinkRelease(linkName);
    return 0;
}

void* OrvComUSB::linkedObject(const char* linkName) const {
    return same(linkName, "dump")          ? dump_.object()
           : same(linkName, "VioTerminal") ? terminal_.object()
                                           : nullptr;
}

void OrvComUSB::SetLogFun(OrvLogFun function, void* context) {
    // While the shared log is on, a caller's log function is not taken over.
    if (!UsbSharedLog::active())
        OrvCom::SetLogFun(function, context);
}

void OrvComUSB::writeLog(int kind, const char* text, int forced) {
    // Level 0 silences everything, even a line with forced bits, which only shape lines that are
    // written at all.
    if (level_ == 0)
        return;
    std::string line = formatUsbLogLine(level_ | forced, kind, text, usbLogThreadId(), usbLogGap());
    if (usesSharedLog_) {
        UsbSharedLog::append(line);
    } else if (logFile_) {
        std::fputs(line.c_str(), logFile_);
        // Flushed after each line, so the file is complete up to the last line even if the process
        // ends abruptly.
        std::fflush(logFile_);
    } else {
        logText(kind, line.c_str());
    }
}

void OrvComUSB::info(const char* text) {
    writeLog(USB_LOG_INFO, text);
}

void OrvComUSB::failOnce(const char* text) {
    // The first error is kept, because it is usually the cause of those that follow.
    if (!errorText()[0])
        fail(text);
}

void OrvComUSB::failOnceWith(const char* format, std::uint32_t status) {
    if (!errorText()[0])
        failWith(format, status);
}

int OrvComUSB::fail(const char* text) {
    // Returning 0 after this lets callers end with "return fail(...)" and pass the failure on in
    // one step.
    setErrorText(text);
    writeLog(USB_LOG_ERROR, text);
    return 0;
}

int OrvComUSB::failWith(const char* format, unsigned long error) {
    char text[ORV_TEXT_BUFFER_SIZE];
    // The format must contain exactly one conversion for an unsigned long, such as 0x%lx; narrower
    // status values are widened by the parameter's type.
    std::snprintf(text, sizeof text, format, error);
    return fail(text);
}

int OrvComUSB::Open() {
    platform::Stopwatch took;
    if (!UsbSharedLog::active()) {
        // This comes before the first info line, so that "Open START" already goes to the shared
        // log with the level found there.
        if (int level = UsbSharedLog::look()) {
            level_ = level;
            usesSharedLog_ = true;
        }
    }
    offerMaintenanceFile(*asInterface(), host_.modulePath);
    clearErrorText();
    info("Open START");
    int result = openDevice();
    // Failed attempts are recorded too, with result 0 and the time they took.
    perf_.operation("open", 0, 0, result, took.elapsedMicroseconds());
    return result;
}

std::string OrvComUSB::resolveDevicePath() {
    unsigned long number = std::strtoul(device_.c_str(), nullptr, 10);
    DevEnumUSB lister;
    int count = lister.Enumerate();
    char path[ORV_TEXT_BUFFER_SIZE] = {};
    int index = -1;
    // A serial number is compared with the digits behind the last colon of each listed name, since
    // a product name may contain colons itself. For 5012, a name ending in ":5012" matches, while
    // ":5012A" does not because something follows the digits. The first match wins.
    if (number > LARGEST_INDEX) {
        for (int i = 0; i < count && index < 0; ++i) {
            char name[ORV_TEXT_BUFFER_SIZE];
            if (lister.GetDeviceName(i, sizeof name, name) < 0)
                continue;
            const char* serial = std::strrchr(name, ':');
            char* end = nullptr;
            if (serial && std::strtoul(serial + 1, &end, 10) == number && end != serial + 1 && *end == '\0')
                index = i;
        }
    } else {
        // The index is not compared with count; an entry without a path shows up when QueryDevice
        // returns nothing positive.
        index = static_cast<int>(number);
    }
    if (index >= 0 && lister.QueryDevice(index, "device", sizeof path, path) > 0)
        return path;
    char text[96];
    std::snprintf(text, sizeof text, "Device specified as :%lu cannot be opened", number);
    fail(text);
    return {};
}

int OrvComUSB::openDevice() {
    if (device_.empty())
        return fail("Device name not specified");
    if (opened_)
        return fail("Device is already opened");
    std::string path = device_;
    // A name that starts with a digit is a number to look up, any other is used as the path
    // itself. When the lookup fails it has already set the error text, so a plain 0 is enough.
    if (device_[0] >= '0' && device_[0] <= '9') {
        path = resolveDevicePath();
        if (path.empty())
            return 0;
    }
    // Until every step has succeeded the handles live in local variables. An early return
    // therefore closes whatever was opened and leaves opened_ and the members untouched.
    auto device = std::make_unique<platform::UsbHandle>();
    std::uint32_t status = device->open(path);
    if (status == platform::UsbAccessDenied)
        return fail("Cannot open USB device (device in use)");
    if (status != platform::UsbOk)
        return failWith("Cannot open USB device, error = 0x%lx", status);

    UsbIdentity identity;
    status = readUsbIdentity(*device, identity);
    if (status != platform::UsbOk)
        return failWith("Failed to read device descriptor, error = 0x%lx", status);
    std::optional<UsbBulkPipes> pipes;
    if (readUsbPipes(*device, pipes) != platform::UsbOk || !pipes)
        return fail("Invalid Device Config: EP2/EP6 not found/configured properly");

    if (shared_) {
        std::uint8_t claim[4];
        // Shared access is claimed before the pipes are opened. A reply that is not exactly 4
        // bytes counts as a rejection, even when the request itself succeeded.
        putWord(claim, SHARED_ACCESS_CLAIM);
        std::uint8_t counted[4];
        std::size_t got = 0;
        if (usbControl(*device, USB_CLAIM_SHARING, claim, counted, &got) != platform::UsbOk || got != 4)
            return fail("Device already opened in exclusive mode - shared access rejected");
    } else {
        std::uint32_t sharing = 0;
        // Bit 0 tells that the device is already open in shared mode. If the state cannot be read,
        // opening goes on, as only a definite yes refuses it.
        if (readSharingState(*device, sharing) == platform::UsbOk && (sharing & 1))
            return fail("Device already opened in shared mode - exclusive access rejected");
    }

    std::unique_ptr<platform::UsbHandle> channels[2];
    // Output is first and input second, in this array, in the messages and in channels; the three
    // must keep the same order.
    const int pipeIndex[2] = {pipes->outIndex, pipes->inIndex};
    const char* inUse[2] = {"Cannot open USB device (output channel in use)",
                            "Cannot open USB device (input channel in use)"};
    for (int i = 0; i < 2; ++i) {
        channels[i] = std::make_unique<platform::UsbHandle>();
        status = channels[i]->open(usbPipePath(path, pipeIndex[i]));
        if (status == platform::UsbAccessDenied)
            return fail(inUse[i]);
        if (status != platform::UsbOk) {
            char text[ORV_TEXT_BUFFER_SIZE];
            std::snprintf(text, sizeof text, "Failed to open \"Pipe%02d\", error = 0x%lx", pipeIndex[i],
                          static_cast<unsigned long>(status));
            return fail(text);
        }
    }

    std::uint8_t version[2];
    std::size_t got = 0;
    status = usbControl(*device, USB_GET_DRIVER_VERSION, {}, version, &got);
    // A reply that is too short is turned into a failure, since the version is put together from
    // both bytes.
    if (status == platform::UsbOk && got != sizeof version)
        status = platform::UsbFailed;
    if (status != platform::UsbOk)
        return failWith("Failed to read driver version, error = 0x%lx", status);
    std::uint8_t resetReply[RESET_REPLY_AT_OPEN];
    status = usbControl(*device, USB_RESET_DEVICE, {}, resetReply, &got);
    if (status != platform::UsbOk)
        return failWith("Failed to reset device, error = 0x%lx", status);

    // From here on nothing can be refused, and the local results become the state of the link.
    handle_ = std::move(device);
    outputPipe_ = std::move(channels[0]);
    inputPipe_ = std::move(channels[1]);
    opened_ = true;
    descriptor_ = identity.descriptor;
    // The low byte comes first: 04 01 gives 0x0104, which getInfo shows as "VER=1.04".
    driverVersion_ = static_cast<std::uint16_t>(version[0] | version[1] << 8);
    pipes_ = *pipes;
    usbVersion_ = effectiveUsbVersion(identity.descriptor.bcdUsb, pipes->packetSize);
    // Product and serial number joined by a colon, cut to 255 characters.
    product_ = (identity.productName + ":" + identity.serialText).substr(0, DEVICE_NAME_SIZE - 1);
    info("Open - OK");
    return 1;
}

int OrvComUSB::Close() {
    platform::Stopwatch took;
    info("Close START");
    // Closing a link that is not open is allowed and still answers 1. The pipes are closed before
    // the device handle they were opened alongside.
    if (opened_) {
        inputPipe_.reset();
        outputPipe_.reset();
        handle_.reset();
        clearInput();
        opened_ = false;
        descriptor_ = UsbDeviceDescriptor{};
        usbVersion_ = 0;
    }
    info("Close - OK");
    perf_.operation("close", 0, 0, 1, took.elapsedMicroseconds());
    // Closed only after the close itself has been recorded, so a later Open is recorded only if
    // "perflog" is set again.
    perf_.close();
    clearErrorText();
    return 1;
}

int OrvComUSB::Reset() {
    char version[32];
    std::snprintf(version, sizeof version, "DLL version: %d", VERSION);
    info(version);
    info("Reset START");
    if (!opened_)
        return fail("Device is not opened");
    std::uint8_t reply[RESET_REPLY];
    std::size_t got = 0;
    std::uint32_t status = usbControl(*handle_, USB_RESET_DEVICE, {}, reply, &got);
    if (status != platform::UsbOk)
        return failWith("Failed to reset device, error = 0x%lx", status);
    // Everything received before the reset is out of date: waiting input, decoded channel-0 bytes
    // and a frame collected only in part. The framer is switched off as well.
    clearInput();
    framer_.turnOff();
    channel0_.clear();
    channel0Pos_ = 0;
    frameFill_ = 0;
    if (modeWord_ & 2) {
        std::uint8_t control = 0;
        bool read = readUsbMemory(*handle_, USB_READ_MEMORY_2, CPU_CONTROL_ADDRESS, &control, 1) == 1;
        // Both low bits of the mode word are needed for the writes: 2 lets the byte be read and 1
        // lets it be changed. If 0x40 is already set, nothing is written.
        if (read && (modeWord_ & 1) && !(control & 0x40)) {
            // Bit 0x20 is flipped, then 0x40 is raised beside it, then 0x20 returns to its old
            // state with 0x40 left on. A byte of 0x02 gives 0x22, 0x62 and 0x42. The order
            // matters, so each value is a request of its own.
            const std::uint8_t writes[3] = {static_cast<std::uint8_t>(control ^ 0x20),
                                            static_cast<std::uint8_t>((control ^ 0x20) | 0x40),
                                            static_cast<std::uint8_t>(control | 0x40)};
            for (std::uint8_t value : writes)
                writeUsbMemory(*handle_, USB_WRITE_MEMORY_2, CPU_CONTROL_ADDRESS, &value, 1);
        }
    }
    clearErrorText();
    info("Reset OK");
    return 1;
}

int OrvComUSB::escapeMemory(UsbFunction function, void* data, bool write) {
    auto* record = static_cast<OrvUsbMemory*>(data);
    // A null data pointer is accepted only with length 0, where there is nothing to move.
    if (!record || (!record->data && record->length))
        return 0;
    int moved = 0;
    // The request is cut into pieces of at most USB_MEMORY_PIECE bytes, with address and data
    // pointer advancing together. The result is the number of bytes moved, so a failure after the
    // first piece still reports the earlier ones.
    while (moved < record->length) {
        std::size_t piece = std::min<std::size_t>(USB_MEMORY_PIECE, record->length - moved);
        auto address = static_cast<std::uint16_t>(record->address + moved);
        int done = write ? writeUsbMemory(*handle_, function, address, record->data + moved, piece)
                         : readUsbMemory(*handle_, function, address, record->data + moved, piece);
        if (done <= 0)
            break;
        moved += done;
        // A piece that came back short ends the transfer; going on would leave a gap.
        if (static_cast<std::size_t>(done) < piece)
            break;
    }
    return moved;
}

int OrvComUSB::ComEscape(int code, void* data) {
    // Codes below 256 belong to the base class and are passed on even when no device is open.
    if (code < 256)
        return OrvCom::ComEscape(code, data);
    if (!opened_)
        return fail("Device is not opened");
    std::size_t got = 0;
    switch (code) {
    case 4096:
    case 4100:
        return 0;
    case 4098:
    case 4099:
    case 4101:
        return 1;
    case ORV_USB_ESC_RESET_OR_DRAIN: {
        // Here data is not an address: its value itself carries the bits. Bit 4 asks for a reset
        // and wins over bit 8, which reads and throws away input until rxNoWait brings nothing
        // more.
        auto bits = reinterpret_cast<std::uintptr_t>(data);
        if (bits & 4) {
            Reset();
        } else if (bits & 8) {
            unsigned char waste[USB_MEMORY_PIECE];
            while (rxNoWait(sizeof waste, waste) > 0) {
            }
        }
        // Success is judged by the error text, which Reset clears when it succeeds. With neither
        // bit set, the call only tells whether an earlier error still stands.
        return errorText()[0] ? 0 : 1;
    }
    case ORV_USB_ESC_CLAIM_SHARING: {
        if (!data)
            return 0;
        std::uint8_t claim[4], counted[4];
        // The caller supplies the claim word in host order, and it is sent low byte first, as when
        // opening.
        putWord(claim, hostWord(data));
        std::uint32_t status = usbControl(*handle_, USB_CLAIM_SHARING, claim, counted, &got);
        return status == platform::UsbOk && got == 4 ? 1 : 0;
    }
    case ORV_USB_ESC_READ_MEMORY_1:
        return escapeMemory(USB_READ_MEMORY_1, data, false);
    case ORV_USB_ESC_READ_MEMORY_2:
        return escapeMemory(USB_READ_MEMORY_2, data, false);
    case ORV_USB_ESC_READ_MEMORY_3:
        return escapeMemory(USB_READ_MEMORY_3, data, false);
    case ORV_USB_ESC_WRITE_MEMORY_1:
        return escapeMemory(USB_WRITE_MEMORY_1, data, true);
    case ORV_USB_ESC_WRITE_MEMORY_2:
        return escapeMemory(USB_WRITE_MEMORY_2, data, true);
    case ORV_USB_ESC_DRIVER_WORD:
        // The caller's buffer must hold 2 bytes; the result is how many of them the driver filled.
        if (!data || usbControl(*handle_, USB_DRIVER_WORD, {}, {static_cast<std::uint8_t*>(data), 2}, &got) !=
                         platform::UsbOk)
            return 0;
        return static_cast<int>(got);
    case ORV_USB_ESC_DRIVER_BLOCK_A:
    case ORV_USB_ESC_DRIVER_BLOCK_B: {
        std::uint8_t discarded[DRIVER_BLOCK];
        auto function = code == ORV_USB_ESC_DRIVER_BLOCK_A ? USB_DRIVER_BLOCK_A : USB_DRIVER_BLOCK_B;
        return usbControl(*handle_, function, {}, discarded, &got) == platform::UsbOk ? 1 : 0;
    }
    case ORV_USB_ESC_SHARING_STATE: {
        std::uint32_t state = 0;
        if (!data || readSharingState(*handle_, state) != platform::UsbOk)
            return 0;
        // The state goes back in host order, and the caller must provide 4 bytes for it.
        std::memcpy(data, &state, sizeof state);
        return 1;
    }
    case ORV_USB_ESC_DRIVER_WORDS: {
        std::uint8_t words[DRIVER_WORDS];
        if (!data || usbControl(*handle_, USB_DRIVER_WORDS, {}, words, &got) != platform::UsbOk ||
            got != sizeof words)
            return 0;
        // Copied only after a complete reply, so the caller's 32 bytes stay as they were on
        // failure.
        std::memcpy(data, words, sizeof words);
        return 1;
    }
    case ORV_USB_ESC_EMPTY_TEXT:
        if (data)
            static_cast<char*>(data)[0] = '\0';
        return 0;
    default:
        return fail("Invalid Escape code");
    }
}
