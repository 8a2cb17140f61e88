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

namespace {

// Reads the "Register" records of a user's register file into the register-definition manager, one at a
// time; what is doubtful or left out is said on out when given. A record without a name opens a group.
class UserRegisterFile {
public:
    struct Layers {
        const DefTree* cpu;
        CpuAddressUniverse* universe;
        KivSymAccWithWrite* cpuRegisters;
        KivSymAccWithWrite* peripherals;
        KivRegManager& manager;
    };

    UserRegisterFile(const DefTree& registers, const std::string& file, std::ostream* out,
                     const Layers& layers)
        : registers_(registers), file_(file), out_(out), layers_(layers) {}

    bool readRecord(DefHandle record);
    std::int32_t count() const { return count_; }

private:
    // The name as shown (blanks around it cut) and as defined (at most the longest name, blanks as '_').
    void cleanName(const std::string& written, const std::string& place);
    // False (said) when the register's last unit would lie past the last address.
    bool fitsBelowTheTop(DefHandle record, std::uint32_t space, const std::string& place);
    void checkSizeAndAlignment(const std::string& place) const;
    void loadRegister(DefHandle record, std::uint32_t space);

    const DefTree& registers_;
    const std::string& file_;
    std::ostream* const out_;
    const Layers layers_;
    std::set<std::string> seen_;
    std::string group_;
    std::int32_t count_ = 0;
    // The record being read.
    std::string shown_;
    std::string cleaned_;
    bool hasSize_ = false;
    std::uint32_t address_ = 0;
    std::int32_t size_ = 32;
};

bool UserRegisterFile::readRecord(DefHandle record) {
    const std::string written = defGetText(registers_, record, "Name", "");
    if (written.empty()) {
        group_ = defGetText(registers_, record, "Group", "");
        return true;
    }
    const std::uint32_t space = memorySpaceOf(layers_.cpu, defGetText(registers_, record, "Memory", ""));
    const std::string place = file_ + "(" + std::to_string(registers_.getLine(record)) + "): ";
    cleanName(written, place);
    if (!seen_.insert(cleaned_).second && out_ != nullptr)
        *out_ << place << "Warning: Duplicated register name " << cleaned_
              << ".\nThis definition overwrites the previous definition of this register." << std::endl;
    if (!fitsBelowTheTop(record, space, place))
        return true;
    checkSizeAndAlignment(place);
    KivExprValue key;
    if (layers_.cpuRegisters != nullptr && layers_.cpuRegisters->parseKey(&key, cleaned_.c_str())) {
        if (out_ != nullptr)
            *out_ << "Warning: System register " << shown_ << " ignored (cannot be re-defined).\n";
        return true;
    }
    loadRegister(record, space);
    return true;
}

void UserRegisterFile::cleanName(const std::string& written, const std::string& place) {
    std::size_t first = 0;
    while (first < written.size() && isBlank(written[first]))
        ++first;
    shown_ = written.substr(first);
    std::size_t length = shown_.size();
    while (length > 0 && isBlank(shown_[length - 1]))
        --length;
    if (length > longestRegisterName) {
        if (out_ != nullptr)
            *out_ << place << "Warning: Too long register name " << shown_ << ".\nTruncated to "
                  << longestRegisterName << " characters\n";
        length = longestRegisterName;
    }
    cleaned_ = shown_.substr(0, length);
    for (char& c : cleaned_)
        if (isBlank(c))
            c = '_';
}

bool UserRegisterFile::fitsBelowTheTop(DefHandle record, std::uint32_t space, const std::string& place) {
    hasSize_ = registers_.findField(record, "Size") != 0;
    address_ = registers_.findField(record, "Addr") != 0
                   ? static_cast<std::uint32_t>(defGetNumber(registers_, record, "Addr", 0))
                   : 0;
    size_ = hasSize_ ? defGetNumber(registers_, record, "Size", 32) : 32;
    // A register whose last unit lies past the last address would wrap round: a write to it would land
    // at address 0, over what is there.
    const std::uint32_t bits = size_ > 0 ? static_cast<std::uint32_t>(size_) : 32;
    const std::uint32_t unitBits = 8 * unitBytesAt(layers_.universe, address_, space);
    const std::uint64_t units = (std::uint64_t(bits) + unitBits - 1) / unitBits;
    if (std::uint64_t(address_) + units - 1 > 0xFFFFFFFFu) {
        if (out_ != nullptr)
            *out_ << place << "Warning: Register " << shown_ << " ignored: its " << bits << " bits at "
                  << hexAddress(address_) << " run past the last address 0xFFFFFFFF.\n";
        return false;
    }
    return true;
}

void UserRegisterFile::checkSizeAndAlignment(const std::string& place) const {
    if (out_ != nullptr && hasSize_ && size_ != 8) {
        if (size_ == 16 && address_ % 2 != 0)
            *out_ << place << "Warning: Address of 16-bit register " << shown_ << " is not word aligned."
                  << std::endl;
        else if (size_ == 32 && address_ % 4 != 0)
            *out_ << place << "Warning: Address of 32-bit register " << shown_ << " is not dword aligned."
                  << std::endl;
        else if (size_ != 16 && size_ != 32)
            *out_ << place << "Warning: Incorrect register " << shown_
                  << " size (allowed sizes: 8, 16 or 32)." << std::endl;
    }
}

void UserRegisterFile::loadRegister(DefHandle record, std::uint32_t space) {
    // A field left out is said with its own line, and the register keeps the fields it can hold.
    const auto refused = [&](DefHandle field, const std::string& reason) {
        if (out_ != nullptr)
            *out_ << file_ << "(" << registers_.getLine(field) << "): Warning: Field "
                  << defGetText(registers_, field, "Name", "") << " of register " << shown_
                  << " ignored: " << reason << ".\n";
    };
    const std::int32_t index =
        layers_.manager.loadRegister(registers_, record, space, group_.c_str(), refused);
    if (index >= 0) {
        if (layers_.peripherals != nullptr)
            layers_.peripherals->defineRegister(&layers_.manager, static_cast<std::uint32_t>(index), false);
        ++count_;
    }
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
    UserRegisterFile reader(registers, file, out,
                            {cpuDef(), graph != nullptr ? graph->universe : nullptr,
                             graph != nullptr ? graph->cpuSymAcc : nullptr,
                             graph != nullptr ? graph->devSymAcc : nullptr, *kivRegManager_});
    defForEachRecord(registers, registers.getRoot(), "Register",
                     [&](DefHandle record) { return reader.readRecord(record); });
    if (reader.count() > 0)
        writeSystemLog(std::to_string(reader.count()) + " registers loaded from " + file + " file");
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
