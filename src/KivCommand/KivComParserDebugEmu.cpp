// The emulator maintenance commands of the maintenance set: parameters and dumps of the link and the
// emulator, emulator commands and variables, speed tests, the emulator's stored configuration through
// its configuration library, and the settings of loading programs into flash.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivComParserDebugFrame.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivVioPlugIn.h"
#include "core/DefManager.h"
#include "core/KivframeDebug.h"
#include "core/StopWatch.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMemAcc.h"
#include "interfaces/QVTNetConfig.h"
#include "modules/emu_c3x/ConfImage.h"
#include "platform/Library.h"
#include "platform/MessageSink.h"

// EMU TEST "time" stores 1 to 10 here; testLabel and both measuring loops read it. The member is
// public, so the loops raise a negative value to 0, and 0 makes a timed run end at once with the
// "Time < 1 msec" error.
std::atomic<std::int32_t> KivComParserDebug::emuTestTime{3};

namespace {

// Names, values, emulator answers and variables: the modules fill at most this much, terminator included.
constexpr std::size_t textSize = ORV_TEXT_BUFFER_SIZE;

// Read once for each StopWatch that is made, so a change takes effect at the next measurement and
// not in a running one.
std::atomic<KivComParserDebug::TimeCounter> testCounter{nullptr};

const char* const notAllowed = "Command now allowed for this target\n";
const char* const noConfiguration = "This emulator does not support configuration command\n";

struct ErasePolicy {
    const char* shortName;
    const char* longName;
};
// The position in this table is the policy's number: it is what the "FlashErasePolicy" property
// holds and what the programmer's "ErasePolicy" parameter is given as text. Reordering the rows
// would change the meaning of stored settings.
const ErasePolicy erasePolicies[] = {
    {"CHIP", "Erase Chip"},
    {"SECTORS", "Erase Modified Sectors"},
    {"RMW", "Read-Modify-Write"},
};
// Must equal the number of rows above. flashErasePolicy also uses it as the mark for "not set",
// being the first number that is no valid index.
constexpr std::uint32_t erasePolicyCount = 3;

// A buffer the module writes a text into, with a terminator beyond what it may fill, so that a module
// that writes no end still leaves a text.
struct ModuleText {
    char text[textSize + 1] = {};
    char* data() { return text; }
    // Writes the last byte again at each call, because the module had a plain pointer to the whole
    // array. The returned pointer lives only as long as this object.
    const char* str() {
        text[textSize] = 0;
        return text;
    }
};

// An absent parameter and an empty one look the same here. Callers that must tell them apart, such
// as the listing in executeLinkParam, ask getString for null themselves.
std::string textParam(const KivCommandParams& params, const char* name) {
    const char* text = params.getString(name, 0);
    return text != nullptr ? text : "";
}

// The status thread keeps away from the emulator while a measurement runs, whatever way it ends.
class PollingPause {
public:
    // The old switch is saved before polling goes off, so polling that was already off stays off
    // when the pause ends.
    PollingPause() : saved_(KivLoCpu::statusPollingSwitch()) { KivLoCpu::setStatusPollingSwitch(false); }
    ~PollingPause() { KivLoCpu::setStatusPollingSwitch(saved_); }
    PollingPause(const PollingPause&) = delete;
    PollingPause& operator=(const PollingPause&) = delete;

private:
    bool saved_;
};

std::unique_ptr<StopWatch> makeStopWatch() {
    // Loaded once into a local, so that the test for null and the use see the same pointer even if
    // another thread changes it.
    KivComParserDebug::TimeCounter counter = testCounter.load();
    return std::make_unique<StopWatch>(counter != nullptr ? counter : &StopWatch::monotonicNanoseconds);
}

// Text beyond 159 characters is cut off. The values go straight to snprintf, so each must have
// exactly the type its format names; the callers cast 64-bit numbers to unsigned long long for
// %llu.
std::string formatted(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Tells how the run will end: a count of 500 gives "x  500", while a count of 0 means a timed run
// and gives "    3s" with the starting test time.
std::string testLabel(std::uint32_t count) {
    return count != 0 ? formatted("x%5d", static_cast<int>(count))
                      : formatted("%5ds", static_cast<int>(KivComParserDebug::emuTestTime.load()));
}

std::int32_t wrongParameters(const std::string& word, std::ostream& out) {
    out << "Wrong parameters of " << word << " subcommand\n";
    return -1;
}

const char* const emuTestHelp = "  time [<sec>] - set test time. Default is 3s.\n"
                                "  mr <addr> [<len>] [<cnt>] - memory read  speed test\n"
                                "  mw <addr> [<len>] [<cnt>] - memory write speed test\n"
                                "  ss [<cnt>]                - single step  speed test\n";

// The emulator interface of the emulator target, or null after writing why there is none.
IOrvEmu* emulatorOf(KivTargetOrvEmu* orvEmu, std::ostream& out) {
    if (orvEmu == nullptr) {
        out << notAllowed;
        return nullptr;
    }
    IOrvEmu* emu = orvEmu->emulator();
    if (emu == nullptr) {
        KIV_LOG(2, "No access to emulator");
        out << "No access to emulator\n";
    }
    return emu;
}

// The link (COM) or the emulator (EMU) of the emulator target, or null after writing why there is none.
IOrvObject* linkObjectOf(KivTargetOrvEmu* orvEmu, bool emulator, std::ostream& out) {
    IOrvObject* object = nullptr;
    // The casts give both branches the common base type that the conditional needs. A missing
    // emulator target and a missing object end in the same message, unlike in emulatorOf.
    if (orvEmu != nullptr)
        object = emulator ? static_cast<IOrvObject*>(orvEmu->emulator())
                          : static_cast<IOrvObject*>(orvEmu->getOrvCom());
    if (object == nullptr)
        out << notAllowed;
    return object;
}

} // namespace

void KivComParserDebug::setTestCounter(TimeCounter counter) {
    testCounter = counter;
}

std::int32_t KivComParserDebug::executeLinkDump(bool emulator, Frame& frame) {
    // The key lives until the function returns, so it covers the attach, the dump and the release.
    // Without it nothing of the target is touched.
    KivKey<KivTarget> second(targetGate);
    if (!second) {
        frame.stream << "No access to target\n";
        return -1;
    }
    std::string text = textParam(frame.params, "param");
    // The value is joined on only when it was given: "regs" alone stays "regs", "regs" with 0x10
    // becomes "regs=0x10", and a value that is present but empty still adds the equals sign.
    if (frame.params.getString("value", 0) != nullptr)
        text += "=" + textParam(frame.params, "value");
    IOrvObject* object = linkObjectOf(frame.orvEmu, emulator, frame.stream);
    if (object == nullptr)
        return -1;
    // The object writes its dump to the terminal while it is linked.
    object->LinkAttach("dump", &terminal_);
    object->ParamSet("dump", text.c_str());
    // Undoes the attach under the same name, once ParamSet has returned and the terminal is no
    // longer needed for this dump.
    object->LinkRelease("dump");
    return 1;
}

std::int32_t KivComParserDebug::executeLinkParam(bool emulator, Frame& frame) {
    KivKey<KivTarget> second(targetGate);
    if (!second) {
        frame.stream << "No access to target\n";
        return -1;
    }
    IOrvObject* object = linkObjectOf(frame.orvEmu, emulator, frame.stream);
    if (object == nullptr)
        return -1;
    std::ostream& out = frame.stream;
    const char* name = frame.params.getString("name", 0);
    // No name means list everything; with a name the command sets that one parameter.
    if (name == nullptr) {
        const int version = object->Version();
        const char* objectName = object->Name();
        out << "Name: " << (objectName != nullptr ? objectName : "") << ", Version: " << version / 100 << '.'
            << version % 100 << '\n';
        const int count = object->ParamCount();
        for (int i = 0; i < count; ++i) {
            if (i == 0)
                out << "Parameters:\n";
            // Declared inside the loop so that each parameter starts with an empty buffer and
            // cannot show the rest of a longer name before it.
            ModuleText parameter;
            if (object->ParamGetName(i, parameter.data()) == 0) {
                out << "  ???\n";
                continue;
            }
            ModuleText value;
            const bool known = object->ParamGetValue(parameter.str(), value.data()) != 0;
            out << "  " << parameter.str() << '=' << (known ? value.str() : "???") << '\n';
        }
        if (count > 0)
            out << "End of parameters\n";
        return 1;
    }
    // Only a positive answer counts as success; 0 and negative ones are errors. A missing value is
    // sent as an empty text. Past this point frame.orvEmu is known to be non-null, because
    // linkObjectOf returned an object from it.
    if (object->ParamSet(name, textParam(frame.params, "value").c_str()) <= 0) {
        out << "ERROR: Cannot set value\n";
        return -1;
    }
    // The virtual I/O reads the emulator's settings again, and the windows show the change.
    rereadVioSettings(*frame.orvEmu);
    if (KivState* state = frame.target->parts().state)
        state->change(static_cast<std::int32_t>(KivState::INDICATOR_STATE | 0x80000000u));
    return 1;
}

std::int32_t KivComParserDebug::executeEmuExec(Frame& frame) {
    IOrvEmu* emu = emulatorOf(frame.orvEmu, frame.stream);
    if (emu == nullptr)
        return -1;
    const std::string cmd = textParam(frame.params, "cmd");
    ModuleText result;
    emu->LinkAttach("OrvTerminalCmd", &terminal_);
    const std::uint32_t answer = emu->ExecuteCmd(cmd.c_str(), frame.text.c_str(), result.data(), 0, nullptr);
    // Released before the answer is looked at, so that the error path leaves the terminal detached
    // too.
    emu->LinkRelease("OrvTerminalCmd");
    // Any answer but 0 is an error number, and the result text then carries the explanation. With
    // 0 the text is the command's output and may be empty.
    if (answer != 0) {
        frame.stream << "EXECUTION ERROR(" << answer << ") " << result.str() << '\n';
        return -1;
    }
    if (result.str()[0] != 0)
        frame.stream << result.str() << '\n';
    // An emulator command may have changed what the windows show, so a refresh runs through the
    // head of the command chain, but only if there is a state object and it is not suspended.
    KivState* state = frame.target->parts().state;
    if (state != nullptr && state->getSuspend() == 0)
        if (KivKey<KivCommand> head{commandGate})
            head->execute("refresh", frame.input, frame.out);
    return 1;
}

std::int32_t KivComParserDebug::executeEmuVar(Frame& frame) {
    IOrvEmu* emu = emulatorOf(frame.orvEmu, frame.stream);
    if (emu == nullptr)
        return -1;
    ModuleText value;
    const std::uint32_t answer = emu->GetVar(textParam(frame.params, "name").c_str(), value.data());
    if (answer != 0) {
        frame.stream << "EXECUTION ERROR(" << answer << ") " << '\n';
        return -1;
    }
    frame.stream << value.str() << '\n';
    return 1;
}

std::int32_t KivComParserDebug::executeEmuTest(Frame& frame) {
    KivKey<KivTarget> second(targetGate);
    if (!second) {
        frame.stream << "No access to target\n";
        return -1;
    }
    const std::string word = textParam(frame.params, "cmd");
    if (word == "help") {
        frame.stream << "Allowed subcommands:\n" << emuTestHelp;
        return 1;
    }
    // Unknown words are turned away before the pause below, so neither they nor "help" touch the
    // status polling.
    if (word != "time" && word != "mr" && word != "mw" && word != "ss") {
        frame.stream << "Wrong subcommand " << word << " - allowed subcommands:\n" << emuTestHelp;
        return -1;
    }
    // Must stay a named local of this function: it then covers emuTestStep and emuTestMemory,
    // which run inside the return statements below, and restores polling after they are done.
    PollingPause pause;
    if (word == "time") {
        std::uint32_t seconds = 0;
        const std::string text = frame.params.getCount("param") > 0 ? textParam(frame.params, "param") : "10";
        // Without a parameter the text is "10", so plain "time" sets 10 seconds. A text that
        // cannot be evaluated gives 3, while 0 and anything above 10 give 10: "time 5" sets 5 and
        // "time 25" sets 10.
        if (!frame.eval || frame.eval->evaluate(text.c_str(), &seconds) != 0)
            seconds = 3;
        else if (seconds == 0 || seconds > 10)
            seconds = 10;
        emuTestTime = static_cast<std::int32_t>(seconds);
        frame.stream << "Test time set to " << seconds << "s\n";
        return 1;
    }
    if (word == "ss")
        return emuTestStep(word, frame);
    return emuTestMemory(word == "mw", word, frame);
}

std::int32_t KivComParserDebug::emuTestStep(const std::string& word, Frame& frame) {
    std::ostream& out = frame.stream;
    std::uint32_t count = 0;
    const char* countText = frame.params.getString("param", 0);
    // A missing count is evaluated as "0", which selects a timed run; "ss 500" makes 500 steps
    // however long they take.
    if (!frame.eval || frame.eval->evaluate(countText != nullptr ? countText : "0", &count) != 0)
        return wrongParameters(word, out);
    IOrvEmu* emu = frame.orvEmu != nullptr ? frame.orvEmu->emulator() : nullptr;
    if (emu == nullptr) {
        out << "Sub-command not allowed for this target\n";
        return -1;
    }
    // Flushed because the loop may run for seconds before the rest of the line is written.
    out << "SStep   " << testLabel(count) << std::flush;
    const std::unique_ptr<StopWatch> watch = makeStopWatch();
    // The limit is in microseconds: 3 seconds give 3000000. The value is raised to at least 0
    // before it becomes unsigned, as a negative one would turn into a nearly endless limit, and
    // widened before the multiplication so that it cannot overflow.
    const std::uint64_t limit = std::uint64_t(std::max(emuTestTime.load(), 0)) * 1000000;
    std::uint32_t steps = 0;
    bool failed = false;
    watch->start();
    // With a count the clock is not consulted. In a timed run it is read before each step, so the
    // run may exceed the limit by the length of one step, and that excess is part of the measured
    // time.
    while (count != 0 ? steps < count : watch->elapsedMicroseconds() < limit) {
        if (emu->CpuStep() != 0) {
            failed = true;
            break;
        }
        ++steps;
    }
    watch->stop();
    std::int32_t result = 1;
    // Whole milliseconds, rounded down, so 999 microseconds count as 0. That case must be caught
    // below, because the speed is divided by this number.
    const std::uint64_t milliseconds = watch->elapsedMicroseconds() / 1000;
    if (failed) {
        out << "OrvEmu::CpuStep failed!\n";
        result = -1;
    } else if (milliseconds == 0) {
        out << " - ERROR: Time < 1 msec - please use bigger counter\n";
        result = -1;
    } else {
        // 1500 steps in 3000 ms give 1500 * 1000 / 3000 = 500 steps/s. Computed in double because
        // steps * 1000 could overflow 32 bits.
        const auto speed = static_cast<unsigned long long>(double(steps) * 1000 / double(milliseconds));
        out << ',' << std::string(40, ' ')
            << formatted("  Time=%6llums, Speed=%7llu steps/s\n",
                         static_cast<unsigned long long>(milliseconds), speed);
    }
    // Runs after a failure as well, since earlier steps may already have moved the CPU. It comes
    // after the watch has stopped and so does not count as test time.
    if (KivKey<KivCommand> head{commandGate})
        head->execute("refresh", frame.input, frame.out);
    return result;
}

std::int32_t KivComParserDebug::emuTestMemory(bool writing, const std::string& word, Frame& frame) {
    std::ostream& out = frame.stream;
    const char* addressText = frame.params.getString("param", 0);
    const char* lengthText = frame.params.getString("param", 1);
    const char* countText = frame.params.getString("param", 2);
    CpuAddress address;
    std::uint32_t length = 0;
    std::uint32_t count = 0;
    // The address is required; length and count fall back to 1024 bytes and 0, a timed run. The
    // order matters: the evaluator and the address text are checked for null before they are used.
    if (!frame.eval || addressText == nullptr || frame.eval->evaluateAddr(addressText, &address) != 0 ||
        frame.eval->evaluate(lengthText != nullptr ? lengthText : "1024", &length) != 0 ||
        frame.eval->evaluate(countText != nullptr ? countText : "0", &count) != 0)
        return wrongParameters(word, out);

    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    const std::uint32_t dataSpace = frame.orvEmu != nullptr
                                        ? static_cast<std::uint32_t>(frame.orvEmu->getDefaultDataSpace())
                                        : static_cast<std::uint32_t>(KivTargetOrvEmu::defaultDataSpace);
    KivGate<KivDataSrc>* gate = universe ? universe->getDataSrc(address, dataSpace) : nullptr;
    // Declared after the universe key and therefore given back before it. It stays empty when no
    // data source serves the address, and otherwise holds the source until the function returns.
    std::optional<KivKey<KivDataSrc>> held;
    if (gate != nullptr)
        held.emplace(*gate);
    KivDataSrc* source = held ? held->get() : nullptr;
    const std::optional<std::uint32_t> linear =
        universe ? universe->getLinearAddress(address) : std::optional<std::uint32_t>();
    if (!universe || source == nullptr || !linear) {
        KIV_LOG(2, !universe ? "No address universe available" : "No dataSrc server available");
        out << "ERROR: Cannot access memory to display\n";
        return -1;
    }
    // Used only to print the name of the memory: an address without a space of its own is shown
    // under the default data space, the same one that was passed to getDataSrc.
    const std::uint16_t spaceIndex =
        address.space == CPU_SPACE_DEFAULT ? static_cast<std::uint16_t>(dataSpace) : address.space;
    if (CpuAddressSpace* space = universe->getSpace(spaceIndex))
        if (!space->getDescription().empty())
            out << space->getDescription() << " memory\n";

    // An element size of 0 is taken as 1, since the rounding and the division below need a
    // divisor.
    const std::uint32_t unit = std::max<std::uint32_t>(source->getElementSize(), 1);
    // Rounds up to whole elements: 10 bytes with 4-byte elements become 12, which is 3 units.
    // Buffer size, printed length and byte total all use the rounded value.
    if (length % unit != 0)
        length += unit - length % unit;
    std::vector<std::uint8_t> buffer;
    // The length comes from the user and may be far more than can be allocated, so this is
    // reported as an ordinary command error.
    try {
        buffer.resize(length);
    } catch (const std::bad_alloc&) {
        out << "No memory for " << length << " bytes buffer\n";
        return -1;
    }
    const std::uint32_t units = length / unit;
    // A write test first reads what the memory holds and then writes those same bytes back on each
    // pass, so the test does not replace the contents with a pattern. If this read fails, nothing
    // is written.
    if (writing && source->readData(*linear, units, buffer.data(), 0) < 0) {
        out << "ERROR: Cannot read memory for write test\n";
        return -1;
    }
    out << (writing ? "Writing " : "Reading ") << testLabel(count) << formatted(", Addr= 0x%08x", *linear)
        << formatted(", Len=%6d(0x%05x) B", length, length) << std::flush;

    const std::unique_ptr<StopWatch> watch = makeStopWatch();
    const std::uint64_t limit = std::uint64_t(std::max(emuTestTime.load(), 0)) * 1000000;
    std::uint64_t bytes = 0;
    std::uint32_t passes = 0;
    watch->start();
    while (count != 0 ? passes < count : watch->elapsedMicroseconds() < limit) {
        const std::int32_t moved = writing ? source->writeData(*linear, units, buffer.data(), 0, 0, 0)
                                           : source->readData(*linear, units, buffer.data(), 0);
        // Only a negative answer is a failure. The message starts with a line break because the
        // label line above is still open, and no speed is printed for an incomplete run.
        if (moved < 0) {
            out << (writing ? "\nERROR: Cannot write memory\n" : "\nERROR: Cannot read memory\n");
            return -1;
        }
        ++passes;
        // Kept in 64 bits, as a fast link can pass 4 GB over many passes.
        bytes += length;
    }
    watch->stop();
    const std::uint64_t milliseconds = watch->elapsedMicroseconds() / 1000;
    if (milliseconds == 0) {
        // A measurement that could not be made is no success.
        out << " - ERROR: Time < 1 msec - please use bigger repeat counter\n";
        return -1;
    }
    // 3000 passes of 1024 bytes in 3000 ms make 3072000 * 1000 / 3000 = 1024000 B/s.
    const auto speed = static_cast<unsigned long long>(double(bytes) * 1000 / double(milliseconds));
    out << formatted(", Time=%6llums, Speed=%7llu B/s\n", static_cast<unsigned long long>(milliseconds),
                     speed);
    return 1;
}

std::int32_t KivComParserDebug::executeConfig(std::int32_t mode, Frame& frame) {
    std::ostream& out = frame.stream;
    if (frame.orvEmu == nullptr) {
        out << notAllowed;
        return -1;
    }
    const std::string libraryName = frame.orvEmu->emuConfDll();
    if (libraryName.empty()) {
        out << noConfiguration;
        return -1;
    }
    IOrvEmu* emu = emulatorOf(frame.orvEmu, out);
    if (emu == nullptr)
        return -1;
    std::uint8_t query[6] = {};
    std::uint16_t queryLength = sizeof query;
    const std::uint8_t queryRequest[2] = {0x20, 0x00};
    // The first exchange asks only about the configuration. An emulator that refuses it is
    // reported as having none, just like a target that names no configuration library.
    if (emu->KivEscape(sizeof queryRequest, queryRequest, &queryLength, query) != 0) {
        out << noConfiguration;
        return -1;
    }
    // The words come in the host's order, as the emulator module hands them over.
    std::uint16_t type = 0, dataSize = 0, readLength = 0;
    // Three 16-bit words at offsets 0, 2 and 4: the type, the size of the configuration data and
    // the length to read. They are copied out because a byte array need not be aligned for 16-bit
    // access.
    std::memcpy(&type, query, 2);
    std::memcpy(&dataSize, query + 2, 2);
    std::memcpy(&readLength, query + 4, 2);
    if (type != 0) {
        out << "Unsupported configuration command type\n";
        return -1;
    }

    // The library is code: it is taken from the program's own folder and nowhere else.
    platform::Library library;
    const bool bareName = libraryName.find_first_of("/\\") == std::string::npos;
    if (!bareName || !library.open(libraryName + ".dll")) {
        out << "ERROR: Cannot load " << libraryName << ".dll file\n";
        return -1;
    }
    const auto configure = library.function<QVTNetConfigFunction>(QVTNetConfigExport);
    if (configure == nullptr) {
        out << "ERROR: Wrong " << libraryName << ".dll file\n";
        return -1;
    }

    // Room for the two request bytes before the data, which the write sends in front of the image.
    std::vector<std::uint8_t> buffer(std::size_t{dataSize} + 2);
    // The read request sits in the first two bytes and the answer lands behind it, at offset 2, so
    // one buffer serves the read, the edit and the write.
    buffer[0] = 0x20;
    buffer[1] = 0x01;
    std::uint16_t received = readLength;
    // The length to read comes from the emulator, while the space behind the request is dataSize
    // bytes. With a size of 512 and a read length of 600 the comparison fails the command before
    // KivEscape is called, which would otherwise be offered more than the buffer holds.
    if (readLength > dataSize || emu->KivEscape(2, buffer.data(), &received, buffer.data() + 2) != 0) {
        out << "Cannot read configuration data\n";
        return -1;
    }
    ConfImage image;
    image.attach(buffer.data() + 2, dataSize);
    if (!image.valid() || image.isValid() == 0) {
        out << "Configuration data format error\n";
        return -1;
    }
    std::string loadError;
    std::unique_ptr<DefComp> definition =
        KivTargetOrvEmu::definitions().load(frame.orvEmu->emuConfDef().c_str(), &loadError);
    if (definition == nullptr) {
        out << loadError << '\n';
        return -1;
    }
    // The image's own size, not dataSize, is what the library is given and what is later written.
    const std::uint32_t imageSize = static_cast<std::uint32_t>(image.getImageSize());
    // The library works on the image inside the buffer, and that same memory is sent below. An
    // answer of 0 means there is nothing to write; this is a normal end, so the command returns 1.
    if (configure(nullptr, definition.get(), buffer.data() + 2, imageSize, mode) == 0) {
        out << "Emulator configuration not updated\n";
        return 1;
    }
    platform::MessageRequest question;
    question.text =
        "You are about to update emulator configuration.\nEmulator will be reset and connection to "
        "emulator will be terminated.\nAre you sure?";
    question.buttons = platform::MessageButtons::OkCancel;
    question.icon = platform::MessageIcon::Error;
    // Up to here only the local buffer can have been changed by the edit. Any answer but OK leaves
    // the emulator's stored configuration as it was.
    if (platform::showMessage(question) != platform::AnswerOk) {
        out << "Emulator configuration not updated\n";
        return 1;
    }
    // Only the second request byte changes, from read to write. The image already follows it, so
    // request and data go out as one block of imageSize + 2 bytes, with no answer data expected.
    buffer[1] = 0x02;
    std::uint16_t none = 0;
    if (emu->KivEscape(static_cast<std::uint16_t>(imageSize + 2), buffer.data(), &none, nullptr) != 0) {
        out << "Cannot write configuration data\n";
        return -1;
    }
    out << "Emulator configuration updated\n";
    // Reached only after the write succeeded; the cancelled and failed paths above return without
    // marking the target.
    frame.orvEmu->markConfigUpdated();
    return 1;
}

std::int32_t KivComParserDebug::executeFlashLoad(Frame& frame) {
    std::ostream& out = frame.stream;
    KivTarget& target = *frame.target;
    const char* cmd = frame.params.getString("cmd", 0);
    if (cmd == nullptr) {
        std::uint32_t enable = 0;
        if (!target.getPropertyUInt("FlashEnable", &enable))
            enable = 0;
        // Only the lowest bit counts: 1 and 3 read as enabled, 2 as disabled, and a missing
        // property as disabled.
        out << "Flash loading " << ((enable & 1) != 0 ? "enabled" : "disabled") << ".\n";
        std::string options;
        target.getProperty("FlashOptions", options);
        out << "Options:     '" << options << "'\n";
        std::uint32_t policy = 0;
        if (!target.getPropertyUInt("FlashErasePolicy", &policy))
            policy = 0;
        if (policy < erasePolicyCount)
            out << "Erase policy: " << erasePolicies[policy].shortName << " ("
                << erasePolicies[policy].longName << ")\n";
        else
            out << "Erase policy not set - default will be used\n";
        return 1;
    }
    if (equalNoCase(cmd, "help")) {
        flashLoadHelp(frame);
        return 1;
    }
    // The word is checked before the target, so a misspelt one is called unknown on any target and
    // returns 0, whereas a valid one on the wrong target returns -1.
    const bool known = equalNoCase(cmd, "enable") || equalNoCase(cmd, "disable") ||
                       equalNoCase(cmd, "options") || equalNoCase(cmd, "erasepolicy");
    if (!known) {
        out << "unknown command\n";
        return 0;
    }
    // Needed only for changing settings; the display and the help above work without an emulator
    // target.
    if (frame.orvEmu == nullptr) {
        out << notAllowed;
        return -1;
    }
    TargetFlashAccess& flash = frame.orvEmu->flashAccess();
    if (equalNoCase(cmd, "enable") || equalNoCase(cmd, "disable")) {
        flash.setFlashEnable(equalNoCase(cmd, "enable"));
        return 1;
    }
    if (equalNoCase(cmd, "options")) {
        std::string options;
        // Joins the words back into one text with single blanks: "-ram" and "4k@0" become "-ram
        // 4k@0". With no words at all an empty text is passed on.
        for (std::int32_t i = 0; i < frame.params.getCount("param"); ++i) {
            const char* value = frame.params.getString("param", i);
            options += (i > 0 ? " " : "") + std::string(value != nullptr ? value : "");
        }
        if (!flash.setFlashOptions(options.c_str())) {
            out << "ERROR: " << flash.getLastError() << "\n";
            return -1;
        }
        return 1;
    }
    // Only "erasepolicy" is left here, and frame.orvEmu has been checked, which flashErasePolicy
    // relies on because it uses the pointer without a test.
    return flashErasePolicy(frame);
}

namespace {

// The flash programmer's "ErasePolicy" as it reads now; false without a programmer or a value.
bool modulePolicy(IOrvMemAcc* module, std::string& value) {
    // On failure the caller's text is left unchanged, so callers must go by the returned flag.
    ModuleText text;
    if (module == nullptr || module->ParamGetValue("ErasePolicy", text.data()) == 0)
        return false;
    value = text.str();
    return true;
}

// The index of a policy text the programmer answered; -1 when it is none.
int policyIndex(const std::string& value) {
    char* end = nullptr;
    const long index = std::strtol(value.c_str(), &end, 10);
    // The whole text must be a number from 0 to 2: "2" gives 2, while "2x" and "3" give -1. The
    // test for an empty text is needed because strtol would return 0 with end at the terminator,
    // which would pass as the first policy.
    return !value.empty() && end != nullptr && *end == 0 && index >= 0 && index < long(erasePolicyCount)
               ? int(index)
               : -1;
}

} // namespace

std::int32_t KivComParserDebug::flashErasePolicy(Frame& frame) {
    std::ostream& out = frame.stream;
    KivTarget& target = *frame.target;
    IOrvMemAcc* module = frame.orvEmu->flashAccess().module();
    const char* asked = frame.params.getString("param", 0);
    if (asked == nullptr) {
        // Starts out of range, so that a missing property and a stored number without a table row
        // both lead to the "not set" answer, where the programmer's own policy is shown if it can
        // be read.
        std::uint32_t policy = erasePolicyCount;
        if (!target.getPropertyUInt("FlashErasePolicy", &policy))
            policy = erasePolicyCount;
        out << "Current erase policy: ";
        if (policy < erasePolicyCount) {
            out << erasePolicies[policy].shortName << " (" << erasePolicies[policy].longName << ")\n";
        } else {
            std::string value;
            out << "not set - default policy " << (modulePolicy(module, value) ? value : "unknown")
                << " used\n";
        }
        return 1;
    }
    int index = -1;
    // Compares with the short names only, ignoring case, so "rmw" gives 2 and a number such as "2"
    // is refused.
    for (int i = 0; i < int(erasePolicyCount); ++i)
        if (equalNoCase(asked, erasePolicies[i].shortName))
            index = i;
    if (index < 0) {
        out << "Invalid policy: " << asked << ". Use: " << erasePolicies[0].shortName << ", "
            << erasePolicies[1].shortName << ", " << erasePolicies[2].shortName << ".\n";
        return 0;
    }
    const std::string text = std::to_string(index);
    target.setProperty("FlashErasePolicy", text);
    if (module != nullptr)
        module->ParamSet("ErasePolicy", text.c_str());
    std::string value;
    // The answer is read back because the programmer may keep another policy than the one it was
    // given. Without a programmer, or with an answer that is no known index, this is -1 and the
    // property keeps the requested number.
    const int used = modulePolicy(module, value) ? policyIndex(value) : -1;
    if (used < 0) {
        out << "No erase policy is supported by the flash programmer.\n";
    } else if (used != index) {
        out << erasePolicies[index].shortName << " erase policy is not supported by the flash programmer. "
            << erasePolicies[used].shortName << " used instead.\n";
        // Makes the property follow the programmer: if RMW (2) was asked and "1" is read back,
        // SECTORS is reported as used and 1 replaces the 2 stored above.
        target.setProperty("FlashErasePolicy", std::to_string(used));
    }
    return 1;
}

void KivComParserDebug::flashLoadHelp(Frame& frame) {
    std::ostream& out = frame.stream;
    // The two escape sequences switch inverse video on and off around the command words; the rest
    // of the syntax is printed normally.
    const auto entry = [&](const char* word, const char* rest, const char* explanation) {
        out << "    \033[7mFLASH LOAD " << word << "\033[27m" << rest << "\n        " << explanation;
    };
    entry("HELP", "", "- this help\n");
    entry("", "", "- display flash loading settings\n");
    entry("ENABLE", "", "- enable flash loading\n");
    entry("DISABLE", "", "- disable flash loading\n");
    entry("OPTIONS", " [-flash <type>[@<addr>][,<param> ...[,<param>]]] ... [-ram <size>@<addr>]",
          "- a list of flash types and locations, RAM buffer address and size\n");
    out << "          example: \"-flash cfi@0xC0000 -flash cfi@0x100000 -ram 4k@0\"\n";
    entry("ERASEPOLICY", " <policy>", "- erase policy:\n");
    IOrvMemAcc* module = frame.orvEmu != nullptr ? frame.orvEmu->flashAccess().module() : nullptr;
    std::string previous;
    // The trial below changes the programmer's policy, so it is made only when the present one
    // could be read and can be put back.
    if (!modulePolicy(module, previous))
        return;
    for (int i = 0; i < int(erasePolicyCount); ++i) {
        const std::string index = std::to_string(i);
        // Support is found out by trying: each number is set and read back, and a policy counts as
        // supported only if the same text returns.
        module->ParamSet("ErasePolicy", index.c_str());
        std::string readBack;
        const bool supported = modulePolicy(module, readBack) && readBack == index;
        out << formatted("          %-7s - %s%s\n", erasePolicies[i].shortName, erasePolicies[i].longName,
                         supported ? "" : " (not supported)");
    }
    // Must follow the loop, which leaves the programmer at the last policy it accepted; without
    // this, asking for help would change how flash is erased.
    module->ParamSet("ErasePolicy", previous.c_str());
}
