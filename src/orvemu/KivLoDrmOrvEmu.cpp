/*
 * Moves user breakpoints, run-to temporaries and complex events into an emulator, either through
 * its own breakpoint calls or through a SoftBrk object that holds break code for target memory.
 * Two lists hold what should be set, and armed_ records whether the emulator may differ from the
 * user list. A run-to swaps the temporaries in; controlExt code 5 prepares the run, and code 6
 * undoes it and lets rearm bring the user breakpoints back. The public calls that touch the target
 * hold one recursive lock, and the private helpers rely on it.
 */
#include "orvemu/KivLoDrmOrvEmu.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"

namespace {

// Bits 0, 2 and 3. When the emulator offers no breakpoint types, composeAttribute takes bits 2 and
// 3 away and leaves 1.
constexpr std::uint32_t temporaryAttribute = 0xD;
constexpr std::uint32_t byteOrderBits = 0x600;
constexpr std::uint32_t modeBits = 0xFF0000;
// The breakpoint-type bits of the capability: software (4) and hardware (8).
constexpr std::uintptr_t typeBits = 0xC;

// Every address of the list in address order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> entriesOf(KivBreakList& list) {
    // The result is a copy, so callers may work on the breakpoints without walking the live list.
    // An attribute of 0 ends the walk, which fits setBreak removing an entry by setting its
    // attribute to 0.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    std::uint32_t address = 0;
    for (std::uint32_t attribute = list.findNext(&address); attribute != 0;
         attribute = list.findNext(&address)) {
        entries.emplace_back(address, attribute);
        // Stepping past the last address would wrap to 0 and start the walk over without end.
        if (address == 0xFFFFFFFF)
            break;
        ++address;
    }
    return entries;
}

bool isEmpty(KivBreakList& list) {
    std::uint32_t address = 0;
    return list.findNext(&address) == 0;
}

std::uint32_t setWithAttribute(IOrvEmu* emu, std::uint32_t address, std::uint32_t attribute) {
    return emu->BreakSetAttr(0, 1, &address, &attribute);
}

} // namespace

// The null name closes the table; clearBreaks walks it up to that entry.
const KivDrmSignal KivLoDrmOrvEmu::signals[] = {
    {"carin", KivDrmSignal::HostMask, 0, {"pc", "dwr", "drd"}},
    {"break", KivDrmSignal::HostMask, 0, {"dwr", "drd", "emu0_in", "emu1_in", "carout"}},
    {"car", KivDrmSignal::MaskToo, 0, {}},
    {nullptr, 0, 0, {}},
};

KivLoDrmOrvEmu::KivLoDrmOrvEmu(std::string_view name) : KivLoDrm(name) {
    signalTable = signals;
    userList = &userBreaks_;
    tempList = &tempBreaks_;
}

// The target is disconnected first, so that a call arriving later finds no emulator. Shutdown runs
// in this body because the two lists the base class points to are members and are gone once the
// body has ended.
KivLoDrmOrvEmu::~KivLoDrmOrvEmu() {
    setTarget(nullptr);
    softBrk_.reset();
    shutdown();
}

void KivLoDrmOrvEmu::setTarget(OrvEmuTargetPort* target) {
    std::lock_guard lock(targetLock_);
    target_ = target;
}

// The code length alone decides hardware_. With a length of 0 a SoftBrk object still exists, so
// the other methods test softBrk_ and hardware_ separately, and both branches can apply to one
// breakpoint.
void KivLoDrmOrvEmu::installSoftBrk(IOrvEmu* emulator, std::uint8_t memoryType, std::int32_t codeLength,
                                    const void* code, std::int32_t capacity) {
    std::lock_guard lock(targetLock_);
    softBrk_ = std::make_unique<SoftBrk>(emulator);
    softBrk_->init(memoryType, codeLength, code, capacity);
    hardware_ = codeLength == 0;
}

bool KivLoDrmOrvEmu::installSoftBrk(IOrvEmu* emulator, const DefTree& cpuDefinition) {
    // Without a usable record nothing is replaced, neither softBrk_ nor hardware_.
    const DefHandle record = cpuDefinition.findField(cpuDefinition.getRoot(), "Breakpoints");
    if (record == 0 || !DefTree::isRecord(record))
        return false;
    auto number = [&](const char* key) {
        return static_cast<std::uint32_t>(defGetNumber(cpuDefinition, record, key, 0));
    };
    // The break code is the opcode's bytes, lowest first, as long as "Length" says (at most four).
    const std::uint32_t opCode = number("OpCode");
    // With OpCode 0x1234 and Length 2, the two bytes used are 0x34 and 0x12.
    const std::uint8_t code[4] = {static_cast<std::uint8_t>(opCode), static_cast<std::uint8_t>(opCode >> 8),
                                  static_cast<std::uint8_t>(opCode >> 16),
                                  static_cast<std::uint8_t>(opCode >> 24)};
    const std::uint32_t length = number("Length");
    // The length is limited as an unsigned number before it becomes signed, so a Length of 6 gives
    // 4 and no value can reach past the array. A Length of 0 selects hardware breakpoints.
    installSoftBrk(emulator, static_cast<std::uint8_t>(number("Memory")),
                   static_cast<std::int32_t>(std::min<std::uint32_t>(length, sizeof code)), code, 20);
    return true;
}

// Both the call's success and a nonzero flag are needed. The flag starts at 0, so an emulator that
// reports success without writing it counts as not having the function.
bool KivLoDrmOrvEmu::implemented(IOrvEmu* emu, const char* function) {
    std::uint8_t flag = 0;
    return emu != nullptr && emu->KivIsImplemented(function, &flag) == ORV_EMU_OK && flag != 0;
}

// The emulator is asked once in the life of this object, and setTarget does not make it ask again.
// Of the two results, 0x4D contains the type bits 0x4 and 0x8, while 1 contains neither.
void KivLoDrmOrvEmu::probeCapabilities(IOrvEmu* emu) {
    if (probed_)
        return;
    probed_ = true;
    capability_ = implemented(emu, "BreakSetAttr") ? 0x4D : 1;
    offered_ = capability_;
}

std::int32_t KivLoDrmOrvEmu::isSupported(std::int32_t feature) {
    std::lock_guard lock(targetLock_);
    switch (feature) {
    case PcSampling:
        // A negative value means not asked yet. With no emulator connected it stays negative, so
        // the answer is 0 for now and the question is put again on a later call.
        if (pcSampling_ < 0 && target_ != nullptr && target_->emulator() != nullptr)
            pcSampling_ = implemented(target_->emulator(), "CpuPCTraceGet") ? 1 : 0;
        return pcSampling_ > 0 ? 1 : 0;
    case BreaksStayAtStart:
        return softBrk_ == nullptr ? 1 : 0;
    default:
        return 0;
    }
}

// Requires a connected target. With attribute 0xD, assembler mode 2, byte order 0x200 and
// capability 0x4D the result is 0x2020D; with capability 1 the type bits drop out and it is
// 0x20201. A mode of 0 or from 0x80 up, or a byte order of 0, leaves the caller's bits as they
// are.
std::uint32_t KivLoDrmOrvEmu::composeAttribute(std::uint32_t address, std::uint32_t attribute,
                                               bool withMode) {
    if (withMode) {
        const std::uint32_t mode = target_->asmMode(address);
        if (mode != 0 && mode < 0x80)
            attribute = (attribute & ~modeBits) | (mode << 16);
    }
    if (const std::uint32_t order = target_->memoryByteOrder(address); order != 0)
        attribute = (attribute & ~byteOrderBits) | (order & byteOrderBits);
    if ((capability_ & 0x4) == 0)
        attribute &= ~0x4u;
    if ((capability_ & 0x8) == 0)
        attribute &= ~0x8u;
    return attribute;
}

// Zero in armed_ means the user breakpoints are in place and there is nothing to do. Both 1, from
// armTemporaries or a removal, and -1, from clearBreaks, lead to a full reload: clear everything,
// then set each entry of the user list.
std::int32_t KivLoDrmOrvEmu::rearm(IOrvEmu* emu) {
    if (armed_ == 0)
        return 0;
    // Armed stays set until every user breakpoint is back, so that a failure here is retried at the next
    // stop instead of leaving the emulator without the user's breakpoints.
    if (hardware_ && emu->BreakClear(0) != ORV_EMU_OK)
        return -1;
    if (softBrk_)
        softBrk_->removeAll();
    const bool withAttributes = (capability_ & 0xC) != 0;
    // The mode is not composed again here, because setBreak already put it into the stored
    // attribute.
    for (const auto& [address, attribute] : entriesOf(userBreaks_)) {
        if (hardware_) {
            const std::uint32_t result =
                withAttributes ? setWithAttribute(emu, address, composeAttribute(address, attribute, false))
                               : emu->BreakSet(0, 1, &address);
            if (result != ORV_EMU_OK)
                return -1;
        }
        if (softBrk_)
            softBrk_->add(address, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);
    }
    armed_ = 0;
    return 0;
}

std::int32_t KivLoDrmOrvEmu::armTemporaries(IOrvEmu* emu) {
    // Set before any work, so that a failure halfway still makes the next stop restore the user
    // breakpoints.
    armed_ = 1;
    // With CpuGoTill nothing is planted, and the user breakpoints stay in the emulator during the
    // run-to.
    if (hardware_ && implemented(emu, "CpuGoTill"))
        return 0;
    if (softBrk_)
        softBrk_->removeAll();
    if (hardware_ && emu->BreakClear(0) != ORV_EMU_OK)
        return -1;
    emu->EventsClear();
    // One refusal turns attributes off for the rest of the list. If the second of three
    // temporaries is refused, the first keeps its attribute, and the second and third are set by
    // plain BreakSet.
    bool withAttributes = true;
    for (const auto& [address, attribute] : entriesOf(tempBreaks_)) {
        (void)attribute;
        if (softBrk_)
            softBrk_->add(address, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);
        if (!hardware_)
            continue;
        if (withAttributes &&
            setWithAttribute(emu, address, composeAttribute(address, temporaryAttribute, true)) == ORV_EMU_OK)
            continue;
        withAttributes = false;
        if (emu->BreakSet(0, 1, &address) != ORV_EMU_OK)
            return -1;
    }
    return 0;
}

// Builds the event mask from the signals and sends it with the address, low bytes first. The carin
// signals count only while carout of break is on. With carout and pc on, dwr of break on and car
// at 0x1234, the mask is 0x001 | 0x102 = 0x103 and the command is 09 01 03 01 34 12.
std::int32_t KivLoDrmOrvEmu::sendEvents() {
    IOrvEmu* emu = target_->emulator();
    std::uint16_t mask = 0;
    if (getSignalBit("carout", "break") > 0) {
        if (getSignalBit("pc", "carin") > 0)
            mask |= 0x001;
        if (getSignalBit("dwr", "carin") > 0)
            mask |= 0x002;
        if (getSignalBit("drd", "carin") > 0)
            mask |= 0x004;
    }
    if (getSignalBit("dwr", "break") > 0)
        mask |= 0x102;
    if (getSignalBit("drd", "break") > 0)
        mask |= 0x104;
    if (getSignalBit("emu0_in", "break") > 0)
        mask |= 0x040;
    if (getSignalBit("emu1_in", "break") > 0)
        mask |= 0x080;
    const auto address = static_cast<std::uint16_t>(getSignal("car"));
    eventMask_ = mask;
    eventAddress_ = address;
    char line[40];
    std::snprintf(line, sizeof line, "mask=0x%04x addr=%04x", mask, address);
    KIV_LOG(2, line);
    const std::uint8_t command[6] = {0x09,
                                     0x01,
                                     static_cast<std::uint8_t>(mask),
                                     static_cast<std::uint8_t>(mask >> 8),
                                     static_cast<std::uint8_t>(address),
                                     static_cast<std::uint8_t>(address >> 8)};
    std::uint16_t outSize = 0;
    return emu->KivEscape(6, command, &outSize, nullptr) == ORV_EMU_OK ? 0 : -1;
}

// Returns 0 for success, 3 when the change cannot be made while the target runs, and -1 or the
// emulator's own code for a failure.
std::int32_t KivLoDrmOrvEmu::setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address,
                                      std::uint32_t attribute, std::int32_t running) {
    std::lock_guard lock(targetLock_);
    // Without a target or emulator nothing was done: callers must not read that as success.
    IOrvEmu* emu = target_ != nullptr ? target_->emulator() : nullptr;
    if (emu == nullptr)
        return -1;
    probeCapabilities(emu);
    // During a run, changes are accepted only for hardware breakpoints on an emulator that can
    // remove a single one. The refusal comes before any list is touched.
    if (running != 0 && !(hardware_ && implemented(emu, "BreakClr")))
        return 3;
    switch (kind) {
    case UserBreaks:
        if (op == 0)
            return rearm(emu);
        if (op == 1) {
            const std::uint32_t composed = composeAttribute(address, attribute, true);
            // The emulator goes first: if it refuses, neither the SoftBrk object nor the user list
            // learns of the breakpoint.
            if (hardware_) {
                const std::uint32_t result = (capability_ & 0xC) != 0
                                                 ? setWithAttribute(emu, address, composed)
                                                 : emu->BreakSet(0, 1, &address);
                if (result != ORV_EMU_OK)
                    return static_cast<std::int32_t>(result);
            }
            // The list keeps the attribute the emulator reports for the breakpoint, so a later
            // rearm starts from that; the composed one serves when it cannot be read.
            std::uint32_t stored = 0;
            if (emu->BreakGetAttr(0, 1, &address, &stored) != ORV_EMU_OK)
                stored = composed;
            // The emulator's attribute may lack the in-memory bit (it is masked without attribute
            // support), yet a software breakpoint the user set must go into memory at the next run.
            if (softBrk_)
                softBrk_->add(address, stored | SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);
            userBreaks_.set(address, stored, nullptr);
            return 0;
        }
        if (op == 2) {
            if (softBrk_)
                softBrk_->remove(address);
            if (hardware_ && !implemented(emu, "BreakClr")) {
                // An emulator that cannot remove one breakpoint would keep stopping there: it gets the
                // remaining ones anew.
                userBreaks_.set(address, 0, nullptr);
                // Marking it armed is what makes rearm work instead of returning at once. The
                // entry has to be out of the list by then, or rearm would set it again.
                armed_ = 1;
                return rearm(emu);
            }
            if (hardware_) {
                const std::uint32_t result = emu->BreakClr(0, 1, &address);
                if (result != ORV_EMU_OK && result != ORV_EMU_NOT_IMPLEMENTED)
                    return static_cast<std::int32_t>(result);
            }
            userBreaks_.set(address, 0, nullptr);
            return 0;
        }
        return 0;
    case TemporaryBreaks:
        return armTemporaries(emu);
    case ComplexEvents:
        return sendEvents();
    default:
        return -1;
    }
}

std::int32_t KivLoDrmOrvEmu::clearBreaks(std::int32_t kind, std::int32_t running) {
    std::lock_guard lock(targetLock_);
    // Set even when the call fails below, so the next rearm reloads the user breakpoints whatever
    // was left in the emulator.
    armed_ = -1;
    IOrvEmu* emu = target_ != nullptr ? target_->emulator() : nullptr;
    if (emu == nullptr)
        return -1;
    switch (kind) {
    case UserBreaks:
        if (isEmpty(userBreaks_))
            return 0;
        if (running != 0 && !(hardware_ && implemented(emu, "BreakClr")))
            return 3;
        // The user list is emptied last, so a refusal by the emulator leaves it intact for another
        // try.
        if (hardware_ && emu->BreakClear(0) != ORV_EMU_OK)
            return -1;
        if (softBrk_)
            softBrk_->removeAll();
        userBreaks_.clear();
        return 0;
    // The emulator's whole breakpoint set is cleared, user breakpoints included; armed_ at -1
    // brings those back at the next rearm. The temporary list itself is not emptied here.
    case TemporaryBreaks:
        if (softBrk_)
            softBrk_->removeAll();
        if (!hardware_)
            return 0;
        return emu->BreakClear(0) == ORV_EMU_OK ? 0 : -1;
    case ComplexEvents: {
        // Each value is cleared through the signal operations, which keep the list.
        for (const KivDrmSignal* signal = signalTable; signal->name != nullptr; ++signal)
            setSignal(signal->name, 0);
        // The same command as in sendEvents, with mask and address 0.
        const std::uint8_t command[6] = {0x09, 0x01, 0, 0, 0, 0};
        std::uint16_t outSize = 0;
        return emu->KivEscape(6, command, &outSize, nullptr) == ORV_EMU_OK ? 0 : -1;
    }
    default:
        return -1;
    }
}

// The bank manager, where there is one, is told of each run, with null in place of the SoftBrk
// object when breakpoints are in hardware. The result becomes 0 only when insertAll fails.
void KivLoDrmOrvEmu::beforeRun(IOrvEmu*, std::int32_t& result) {
    BankManager* banks = target_->bankManager();
    if (hardware_) {
        if (banks != nullptr)
            banks->beforeGo(nullptr);
        return;
    }
    if (banks != nullptr)
        banks->beforeGo(softBrk_.get());
    else if (softBrk_ && !softBrk_->insertAll())
        result = 0;
}

// The run's planted code is taken back before rearm, because rearm empties the SoftBrk object and
// refills it with the user breakpoints. If rearm fails, armed_ stays set and the next stop tries
// again.
void KivLoDrmOrvEmu::afterStop(IOrvEmu* emu) {
    BankManager* banks = target_->bankManager();
    if (hardware_) {
        if (banks != nullptr)
            banks->afterStop(nullptr);
    } else if (banks != nullptr) {
        banks->afterStop(softBrk_.get());
    } else if (softBrk_) {
        softBrk_->restoreAll();
    }
    rearm(emu);
    // armTemporaries cleared the emulator's events, so they are activated again once a run-to is
    // over.
    if (!isEmpty(tempBreaks_)) {
        tempBreaks_.clear();
        target_->reactivateComplexEvents();
    }
}

std::int32_t KivLoDrmOrvEmu::readPcSamples(IOrvEmu* emu) {
    std::uint8_t count = 0;
    std::uint32_t values[8] = {};
    if (emu->CpuPCTraceGet(8, &count, values) != ORV_EMU_OK)
        return 0;
    // The count comes from the emulator and bounds the loop over an array of eight.
    if (count > 8)
        count = 8;
    for (std::uint8_t i = 0; i < count; ++i)
        counterMap.add(values[i]);
    return count;
}

std::int32_t KivLoDrmOrvEmu::controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2,
                                        std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    std::lock_guard lock(targetLock_);
    IOrvEmu* emu = target_ != nullptr ? target_->emulator() : nullptr;
    if (code == 8 && emu == nullptr)
        return 0; // a question: no breakpoint is known there
    if (emu == nullptr)
        return -1;
    probeCapabilities(emu);
    // The target may have changed since the object was installed, so it is given the current
    // emulator on each call.
    if (softBrk_)
        softBrk_->setEmulator(emu);
    switch (code) {
    case 0:
        return readPcSamples(emu);
    case 5: {
        std::int32_t result = 1;
        beforeRun(emu, result);
        return result;
    }
    case 6:
        afterStop(emu);
        return 1;
    case 8: {
        const auto address = static_cast<std::uint32_t>(a1);
        if (!softBrk_)
            return 0;
        // With banked software breakpoints the bank manager decides, instead of a plain lookup by
        // address.
        if (!hardware_ && target_->bankManager() != nullptr)
            return target_->bankManager()->isBreakpointAt(softBrk_.get(), address) ? 1 : 0;
        return softBrk_->indexOf(address) >= 0 ? 1 : 0;
    }
    case 9:
        if (a1 == 0)
            return capability_;
        // The value travels as a signed number: the initial 0xC0000001 arrives as -1073741823, and
        // the caller has to cast it back.
        if (a1 == 1)
            return static_cast<std::int32_t>(globalAttribute_);
        if (a1 == 2)
            globalAttribute_ = static_cast<std::uint32_t>(a2);
        return 0;
    // With only 1 offered, a request for 0x4D is stored as 0x41; with 0x4D offered it is stored
    // whole.
    case 10:
        // A breakpoint type the emulator did not offer would make every breakpoint fail: such type bits
        // are not taken.
        if (a1 == 0)
            capability_ = static_cast<std::uint8_t>(a2 & ~(typeBits & ~std::uintptr_t{offered_}));
        return 0;
    default:
        return 0;
    }
}
