// The code-image commands of the "File I/O" set and RESTART: raw images move between files and memory
// without a symbol database.

#include <filesystem>
#include <fstream>

#include "KivCommand/KivComParserFileIO.h"
#include "KivCommand/KivComParserFileIORun.h"
#include "KivDataSrc/KivFileDataPump.h"
#include "KivFiles/ReplacingFile.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"
#include "platform/UserFiles.h"

namespace {

constexpr int imageLoadBegins = 2;
constexpr int imageLoadEnds = 3;
// Code images and ranges are placed in this space when their address names none.
constexpr std::uint32_t imageSpace = 5;

const char* kindName(int source) {
    return source == 1 ? "HEX" : source == 2 ? "SREC" : "BIN";
}

std::string operationText(bool code, bool verify) {
    return code && verify ? "Loading and verifying" : code ? "Loading" : "Verifying";
}

const char* outcomeText(bool code, bool verify) {
    return code && verify ? " loaded and verified" : code ? " loaded" : " verified";
}

// The name as typed, else with the image kind's extension; empty when neither is a file that opens. A
// FIFO, a device or a folder is never opened, so that nothing waits on it or reads it without end.
std::string openable(const std::string& name, const char* extension) {
    if (platform::fileReadProblem(name).empty())
        return name;
    const std::string extended = name + extension;
    if (platform::fileReadProblem(extended).empty())
        return extended;
    return {};
}

} // namespace

bool KivComParserFileIO::imageFlags(Run& run, KivCommandParams& params, LoadFlags& flags) {
    flags = LoadFlags{};
    flags.code = params.getOption("NOCODE") == nullptr;
    flags.verify = params.getOption("VERIFY") != nullptr;
    flags.noRestart = params.getOption("RESTART") == nullptr || params.getOption("NORESTART") != nullptr;
    if (!flags.code && !flags.verify) {
        run.out << "No operation requested (no code loading and no verification)\n";
        return false;
    }
    return true;
}

std::optional<CpuAddress> KivComParserFileIO::evaluateAddress(Run& run, const char* text) {
    CpuAddress address;
    if (text == nullptr || !run.eval || run.eval->evaluateAddr(text, &address) != 0)
        return std::nullopt;
    return address;
}

bool KivComParserFileIO::namedRange(Run& run, KivCommandParams& params, const char* name, const char* first,
                                    CpuAddress& address, std::uint64_t& length) {
    if (name == nullptr) {
        run.out << "No name is specified\n";
        return false;
    }
    if (!run.eval) {
        KIV_LOG(2, "No access to KivEval");
        run.out << "No access to KivEval\n";
        return false;
    }
    const char* firstText = params.getString(first, 0);
    const std::optional<CpuAddress> start = evaluateAddress(run, firstText);
    if (!start) {
        run.out << "ERROR: Unknown address " << (firstText != nullptr ? firstText : "") << "\n";
        return false;
    }
    address = *start;
    const std::uint32_t from = run.universe->getLinearAddress(address).value_or(address.value);
    length = 0;
    if (const char* toText = params.getString("to", 0)) {
        const std::optional<CpuAddress> end = evaluateAddress(run, toText);
        if (!end) {
            run.out << "ERROR: Unknown address " << toText << "\n";
            return false;
        }
        const std::uint32_t to = run.universe->getLinearAddress(*end).value_or(end->value);
        if (to < from) {
            run.out << "ERROR: Wrong address range\n";
            return false;
        }
        length = std::uint64_t(to) - from + 1;
    } else if (const char* lenText = params.getString("len", 0)) {
        std::uint32_t value = 0;
        if (!run.eval || run.eval->evaluate(lenText, &value) != 0 || value == 0) {
            run.out << "ERROR: Wrong length " << lenText << "\n";
            return false;
        }
        length = value;
    }
    return true;
}

KivDataSrc* KivComParserFileIO::rangeSource(Run& run, const CpuAddress& address,
                                            std::optional<KivKey<KivDataSrc>>& key) {
    KivGate<KivDataSrc>* gate = run.universe->getDataSrc(address, imageSpace);
    if (gate == nullptr) {
        KIV_LOG(2, "No address universe available");
        run.out << "ERROR: Cannot access memory to display\n";
        return nullptr;
    }
    key.emplace(*gate);
    if (!*key) {
        key.reset();
        KIV_LOG(2, "No dataSrc server available");
        run.out << "ERROR: Cannot access memory to display\n";
        return nullptr;
    }
    return key->get();
}

std::int32_t KivComParserFileIO::transferImage(Run& run, Source source, KivDataSrc* memory,
                                               std::uint32_t first, std::uint32_t last, std::uint32_t offset,
                                               const LoadFlags& flags,
                                               std::optional<std::uint32_t>& startAddress) {
    const char* format = source == Source::hex ? "hex" : source == Source::srec ? "srec" : "bin";
    const std::string operation =
        operationText(flags.code, flags.verify) + " " + kindName(int(source)) + " file " + run.fileName;
    run.resetProgress();
    const bool announced = !flags.noRestart && servers_.notifyLoad(imageLoadBegins);
    if (announced)
        run.out << "Initializing CPU.\n";
    FlashTerminal terminal(servers_, run.flashLog);
    run.out << operation << "\n";

    KivFileDataPump pump;
    pump.setCallback(&loadProgress, reinterpret_cast<std::uintptr_t>(&run.progress));
    std::int32_t result = 0;
    bool flashRefused = false;
    if (flags.code) {
        if (servers_.beforeLoad()) {
            result = pump.transfer(format, run.fileName.c_str(), memory, first, last, offset,
                                   loadFlags(flags.verify));
        } else {
            result = -1;
            flashRefused = true;
        }
        // Flash writes are held back to the end: a load whose last writes fail did not load.
        if (!servers_.afterLoad(result == 0) && result == 0) {
            result = -1;
            flashRefused = true;
        }
    }
    if (result == 0 && flags.verify)
        result = pump.transfer(format, run.fileName.c_str(), memory, first, last, offset, 0x02);
    if (pump.startAddressKnown())
        startAddress = pump.startAddress();

    // An announced load is always ended, so the memory layer never stays in it.
    if (announced) {
        servers_.notifyLoad(imageLoadEnds);
        if (source != Source::bin)
            run.out << "Initializing CPU.\n";
    }
    // An interrupted transfer is a failure like any other: the image is not complete in memory.
    if (result != 0) {
        reportPassFailure(run, result, flashRefused, source);
        printFlashLog(run);
    }
    return result;
}

std::int32_t KivComParserFileIO::loadImage(Run& run, Source image, KivCommandParams& params) {
    LoadFlags flags;
    if (!imageFlags(run, params, flags))
        return -1;
    const char* kind = kindName(int(image));
    const char* typed = params.getString("name", 0);
    if (typed == nullptr) {
        run.out << "No name is specified\n";
        return -1;
    }
    std::uint32_t offset = 0;
    if (const char* offsetText = params.getString("offset", 0); offsetText != nullptr && run.eval) {
        if (run.eval->evaluate(offsetText, &offset) != 0) {
            run.out << "Unknown address " << offsetText << "\n";
            return -1;
        }
    }
    run.fileName = openable(resolve(run, typed), image == Source::hex ? ".hex" : ".sre");
    if (run.fileName.empty()) {
        run.out << "Cannot open " << kind << " file " << typed << "\n";
        return -1;
    }
    KivKey<KivDataSrc> memory{servers_.targetDataSrc};
    if (!memory) {
        KIV_LOG(2, "No dataSrc available");
        run.out << "ERROR: Cannot access memory\n";
        return -1;
    }
    std::optional<std::uint32_t> start;
    if (transferImage(run, image, memory.get(), 0, 0xFFFFFFFFu, offset, flags, start) != 0)
        return -1;
    if (flags.code && !flags.noRestart && start)
        servers_.setPcLinear(*start);
    run.out << "\n" << kind << " file " << run.fileName << outcomeText(flags.code, flags.verify) << "\n";
    return 1;
}

std::int32_t KivComParserFileIO::loadBinary(Run& run, KivCommandParams& params) {
    const char* typed = params.getString("name", 0);
    CpuAddress address;
    std::uint64_t length = 0;
    if (!namedRange(run, params, typed, "addr", address, length))
        return -1;
    const std::uint32_t first = run.universe->getLinearAddress(address).value_or(address.value);
    const bool wholeFile = length == 0;
    if (wholeFile)
        length = (std::uint64_t(1) << 32) - first; // up to the end of the address space
    const auto last = static_cast<std::uint32_t>(first + length - 1);
    LoadFlags flags;
    if (!imageFlags(run, params, flags))
        return -1;
    run.fileName = openable(resolve(run, typed), ".bin");
    if (run.fileName.empty()) {
        run.out << "Cannot open file " << typed << "\n";
        return -11;
    }
    std::optional<KivKey<KivDataSrc>> key;
    KivDataSrc* memory = rangeSource(run, address, key);
    if (memory == nullptr)
        return -1;
    // A whole file that the space from its address cannot hold is refused for what it is, before a
    // byte is written.
    if (std::error_code error; wholeFile) {
        const std::uintmax_t size = std::filesystem::file_size(run.fileName, error);
        if (!error && size > length * std::max<std::uint32_t>(memory->getElementSize(), 1)) {
            run.out << "ERROR: BIN file " << run.fileName << " has " << size
                    << " bytes, more than the address space holds from its address (" << length
                    << " units)\n";
            return -1;
        }
    }
    std::optional<std::uint32_t> start;
    if (transferImage(run, Source::bin, memory, first, last, first, flags, start) != 0)
        return -1;
    run.out << "\nBIN file " << run.fileName << outcomeText(flags.code, flags.verify) << "\n";
    return 1;
}

std::int32_t KivComParserFileIO::saveBinary(Run& run, KivCommandParams& params) {
    const char* typed = params.getString("name", 0);
    CpuAddress address;
    std::uint64_t length = 0;
    if (!namedRange(run, params, typed, "from", address, length))
        return -1;
    // A range over all 4 GB has a length that 32 bits cannot hold.
    if (length == 0 || length > 0xFFFFFFFFu) {
        run.out << "Incorrect address range\n";
        return -1;
    }
    // A length is refused as the memory commands refuse it (above 2 GB), and a range must not run past
    // the end of the space into address 0.
    if (const char* len = params.getString("len", 0); len != nullptr && length > 0x7FFFFFFFu) {
        run.out << "ERROR: Incorrect length " << len << "\n";
        return -1;
    }
    const std::uint32_t first = run.universe->getLinearAddress(address).value_or(address.value);
    if (first + length - 1 > 0xFFFFFFFFu) {
        run.out << "Incorrect address range\n";
        return -1;
    }
    const auto last = static_cast<std::uint32_t>(first + length - 1);

    // Written under a temporary name and renamed when complete: an interrupted or failed save never
    // leaves a truncated file under the name as if it had been saved. Where the folder takes no new file,
    // a file the user may write is saved where it stands.
    const std::string fileName = resolve(run, typed);
    ReplacingFile file(fileName, ReplacingFile::WhereNoRename::writeInPlace);
    std::ofstream stream;
    if (file.create())
        stream.open(file.temporaryName(), std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        run.out << "Cannot open file " << typed << "\n";
        return -11;
    }
    std::optional<KivKey<KivDataSrc>> key;
    KivDataSrc* memory = rangeSource(run, address, key);
    if (memory == nullptr)
        return -1;
    run.resetProgress();
    KivFileDataPump pump;
    pump.setCallback(&loadProgress, reinterpret_cast<std::uintptr_t>(&run.progress));
    const std::int32_t result = pump.copyFromDataSrc(memory, &stream, first, last);
    stream.close();
    if (result == 1) {
        run.out << "\nAborted in " << run.range() << "\n";
        return -1;
    }
    if (result < 0 || !stream || !file.commit()) {
        run.out << "\nERROR: Cannot save file " << typed << "\n";
        return -1;
    }
    run.out << "\nBIN file " << typed << " saved\n";
    return 1;
}

std::int32_t KivComParserFileIO::restart(Run& run) {
    const bool memory = servers_.notifyLoad(imageLoadBegins);
    if (memory)
        run.out << "Initializing CPU.\n";
    bool ok = false;
    {
        KivKey<KivTarget> target{targetGate};
        if (KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr)
            ok = orvEmu->loadStartPc();
    }
    if (memory)
        servers_.notifyLoad(imageLoadEnds);
    if (!ok) {
        KivKey<KivTarget> target{targetGate};
        if (target && target->parts().state != nullptr)
            target->parts().state->change(static_cast<std::int32_t>(0xFFFFFFFFu));
    }
    return 1;
}
