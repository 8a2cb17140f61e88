// The registers a user defines beside the processor's own: the register-definition manager activation
// makes, loading a register-definition file into it and saving the user's definitions.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetFamily.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetUtil.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "core/DefManager.h"
#include "core/RegTextStream.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "platform/MessageSink.h"
#include "platform/UserFiles.h"

namespace {

constexpr std::size_t longestRegisterName = 39;

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Bytes in one address unit of the space's memory (a C3x address names a 32-bit word); 1 where the space
// has no memory to ask.
std::uint32_t unitBytesAt(CpuAddressUniverse* universe, std::uint32_t address, std::uint32_t space) {
    if (universe == nullptr)
        return 1;
    KivGate<KivDataSrc>* gate = universe->getDataSrc(
        CpuAddress{address, CPU_ADDR_LINEAR, static_cast<std::uint16_t>(space)}, CPU_SPACE_DEFAULT);
    if (gate == nullptr)
        return 1;
    KivKey<KivDataSrc> source{*gate};
    return source ? std::max<std::uint32_t>(source->getElementSize(), 1) : 1;
}

// The register-file errors are shown to the user; activation may run on the system monitor's thread,
// so the box goes to the main thread and nobody waits for it.
void showLoadError(const std::string& caption, const std::string& text) {
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->postGuiRequest24(caption, text, "OK");
}

} // namespace

bool KivTargetOrvEmu::loadreg(const char* fileName, std::ostream* out) {
    if (kivRegManager_ == nullptr)
        return false;
    if (systemRegisters_ == 0)
        systemRegisters_ = static_cast<std::uint32_t>(kivRegManager_->getRegisterCount());
    std::string file;
    const bool fromProperty = fileName == nullptr;
    if (fromProperty) {
        if (!getProperty("UserFile", file) || file.empty())
            return false;
    } else {
        file = fileName;
    }
    std::string error;
    std::unique_ptr<DefComp> tree = definitions().load(file.c_str(), &error);
    if (tree == nullptr) {
        if (out != nullptr)
            *out << error << std::endl;
        if (fromProperty)
            setProperty("UserFile", "");
        showLoadError(name(), error);
        return false;
    }
    const DefTree& registers = *tree;
    if (registers.findField(registers.getRoot(), "Memory") != 0) {
        const char* text =
            "ERROR: System file with CPU definitions cannot be loaded by loadreg. Choose different core.";
        writeSystemLog(text);
        if (out != nullptr)
            *out << text << '\n';
        return false;
    }
    const KivTargetActivation* graph = graph_.get();
    KivSymAccWithWrite* cpuRegisters = graph != nullptr ? graph->cpuSymAcc : nullptr;
    KivSymAccWithWrite* peripherals = graph != nullptr ? graph->devSymAcc : nullptr;
    std::set<std::string> seen;
    std::string group;
    std::int32_t count = 0;
    defForEachRecord(registers, registers.getRoot(), "Register", [&](DefHandle record) {
        const std::string written = defGetText(registers, record, "Name", "");
        if (written.empty()) {
            group = defGetText(registers, record, "Group", "");
            return true;
        }
        const std::uint32_t space = memorySpaceOf(cpuDef(), defGetText(registers, record, "Memory", ""));
        std::size_t first = 0;
        while (first < written.size() && isBlank(written[first]))
            ++first;
        const std::string shown = written.substr(first);
        std::size_t length = shown.size();
        while (length > 0 && isBlank(shown[length - 1]))
            --length;
        const std::string place = file + "(" + std::to_string(registers.getLine(record)) + "): ";
        if (length > longestRegisterName) {
            if (out != nullptr)
                *out << place << "Warning: Too long register name " << shown << ".\nTruncated to "
                     << longestRegisterName << " characters\n";
            length = longestRegisterName;
        }
        std::string cleaned = shown.substr(0, length);
        for (char& c : cleaned)
            if (isBlank(c))
                c = '_';
        if (!seen.insert(cleaned).second && out != nullptr)
            *out << place << "Warning: Duplicated register name " << cleaned
                 << ".\nThis definition overwrites the previous definition of this register." << std::endl;
        const bool hasSize = registers.findField(record, "Size") != 0;
        const std::uint32_t address =
            registers.findField(record, "Addr") != 0
                ? static_cast<std::uint32_t>(defGetNumber(registers, record, "Addr", 0))
                : 0;
        const std::int32_t size = hasSize ? defGetNumber(registers, record, "Size", 32) : 32;
        // A register whose last unit lies past the last address would wrap round: a write to it would land
        // at address 0, over what is there.
        const std::uint32_t bits = size > 0 ? static_cast<std::uint32_t>(size) : 32;
        const std::uint32_t unitBits =
            8 * unitBytesAt(graph != nullptr ? graph->universe : nullptr, address, space);
        const std::uint64_t units = (std::uint64_t(bits) + unitBits - 1) / unitBits;
        if (std::uint64_t(address) + units - 1 > 0xFFFFFFFFu) {
            if (out != nullptr)
                *out << place << "Warning: Register " << shown << " ignored: its " << bits << " bits at "
                     << hexAddress(address) << " run past the last address 0xFFFFFFFF.\n";
            return true;
        }
        if (out != nullptr && hasSize && size != 8) {
            if (size == 16 && address % 2 != 0)
                *out << place << "Warning: Address of 16-bit register " << shown << " is not word aligned."
                     << std::endl;
            else if (size == 32 && address % 4 != 0)
                *out << place << "Warning: Address of 32-bit register " << shown << " is not dword aligned."
                     << std::endl;
            else if (size != 16 && size != 32)
                *out << place << "Warning: Incorrect register " << shown
                     << " size (allowed sizes: 8, 16 or 32)." << std::endl;
        }
        KivExprValue key;
        if (cpuRegisters != nullptr && cpuRegisters->parseKey(&key, cleaned.c_str())) {
            if (out != nullptr)
                *out << "Warning: System register " << shown << " ignored (cannot be re-defined).\n";
            return true;
        }
        // A field left out is said with its own line, and the register keeps the fields it can hold.
        const auto refused = [&](DefHandle field, const std::string& reason) {
            if (out != nullptr)
                *out << file << "(" << registers.getLine(field) << "): Warning: Field "
                     << defGetText(registers, field, "Name", "") << " of register " << shown
                     << " ignored: " << reason << ".\n";
        };
        const std::int32_t index =
            kivRegManager_->loadRegister(registers, record, space, group.c_str(), refused);
        if (index >= 0) {
            if (peripherals != nullptr)
                peripherals->defineRegister(kivRegManager_.get(), static_cast<std::uint32_t>(index), false);
            ++count;
        }
        return true;
    });
    if (count > 0)
        writeSystemLog(std::to_string(count) + " registers loaded from " + file + " file");
    if (fromProperty) {
        setProperty("UserFile", file);
        setProperty("UserFileAsk", "yes");
    }
    return true;
}

void KivTargetOrvEmu::saveUserRegisters(const char* fileName) {
    if (regManager_ == nullptr)
        return;
    std::string file;
    if (fileName != nullptr)
        file = fileName;
    else if (!getProperty("UserFile", file) || file.empty())
        file = (std::filesystem::current_path() / (SelectedTarget + ".usr")).string();
    auto warn = [this](std::string text) {
        platform::MessageRequest request;
        request.caption = name();
        request.text = std::move(text);
        request.icon = platform::MessageIcon::Warning;
        platform::showMessage(request);
    };
    std::ostringstream out;
    std::int32_t saved = 0;
    RegTextStream stream(out);
    for (std::int32_t i = regManager_->firstRegister(); i >= 0; i = regManager_->nextRegister(i)) {
        if (regManager_->getRegisterAge(i) <= processorRegisters_)
            continue;
        if (saved == 0)
            out << "Ident = \"DefCpu\"; // do NOT modify this line!!\n";
        regManager_->writeDefinition(i, &stream);
        ++saved;
    }
    if (saved == 0)
        return;
    // Written whole where a link leads: lines that did not reach the disk are not a saved file, and a
    // folder, a FIFO or a device is not replaced.
    std::string reason;
    if (!platform::replaceFileContent(file, out.str(), 0666, &reason)) {
        warn("Cannot open " + file + " file: " + reason);
        return;
    }
    writeSystemLog(std::to_string(saved) + " registers saved to " + file + " file");
    setProperty("UserFile", file);
}

KivRegManager* KivTargetOrvEmu::renewRegManager() {
    setRegManager(nullptr, 0);
    kivRegManager_ = std::make_unique<KivRegManager>();
    return kivRegManager_.get();
}

void KivTargetOrvEmu::markProcessorRegisters() {
    if (kivRegManager_ != nullptr)
        setRegManager(kivRegManager_.get(), kivRegManager_->getChangeCount());
}

void KivTargetOrvEmu::dropRegManager() {
    setRegManager(nullptr, 0);
    kivRegManager_.reset();
}
