/*
 * Lists, sets and clears the user breakpoints held by the debug-resource layer and selects their
 * default type. executeCommand opens keys to the servers, bundles them in a Run and hands that to
 * one method per group of tags. No breakpoint is cached here: listing and clearing by index both
 * number the layer's user list afresh through breakpointsOf. Setting and clearing convert their
 * arguments before the first change reaches the layer, and announce a change even if a later step
 * failed. Selecting a type goes through the layer's capability word, which set reads again for
 * each command.
 */
#include "KivCommand/KivComParserBreak.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"

namespace {

// Several spellings share a tag and so end in the same method. The forms with '#' stand before the
// address forms of the same word, because execute takes the first full match: the number after a
// '#' is thus tried as an index first.
const char* const breakCommands[] = {
    "breakl: BREAK|BRKLIST|BREAKLIST",
    "breakl: BREAK LIST ! list all breakpoints",
    "breaks: BRKSET|BREAKSET   $addr[value*1-10]",
    "breaks: BREAK SET         $addr[value*1-10]! set breakpoints (sw or hw)",
    "breakssw: BREAK SETSW       $addr[value*1-10]! set software breakpoints",
    "breakshw: BREAK SETHW       $addr[value*1-10]! set hardware breakpoints",
    "breakci: BRKCLR|BREAKCLEAR # $index[value*0-10]",
    "breakci: BREAK CLEAR #    $index[value*1-10] ! clear specified breakpoints by index",
    "breakc: BRKCLR|BREAKCLEAR $addr[value*0-10]",
    "breakc: BREAK CLEAR       $addr[value*0-10] ! clear all or given breakpoints",
    "breakt: BREAK TYPE $type[string*0-1] ! display/set default type of breakpoint (AUTO|SW|HW)",
    nullptr,
};

// Attribute and capability bits of a breakpoint.
constexpr std::uint32_t attrAlways = 0x1;
constexpr std::uint32_t attrDefault = 0x2;
// In the capability word the two type bits tell what the layer offers; in a breakpoint's
// attributes they tell what is asked for. Both together (0xC) mean that either type will do.
constexpr std::uint32_t attrSoftware = 0x4;
constexpr std::uint32_t attrHardware = 0x8;
// Category 3 (breakpoints) and the window-update bit.
constexpr std::int32_t breakpointsChanged = static_cast<std::int32_t>(0x80000008u);

// Request codes for KivLoDrm::control: 9 returns the capability word, 10 replaces it with the word
// given as third argument.
constexpr std::int32_t capabilityRequest = 9;
constexpr std::int32_t replaceCapabilityRequest = 10;

// The type that capability bits give breakpoints, as BREAK TYPE names it.
const char* typeName(std::uint32_t capability) {
    // Both bits must be tested first: 0xC is AUTO, 0x8 is HW, and 0x4 is SW, as is a word with
    // neither bit.
    if ((capability & (attrSoftware | attrHardware)) == (attrSoftware | attrHardware))
        return "AUTO";
    return (capability & attrHardware) != 0 ? "HW" : "SW";
}

// The user breakpoints in address order, as the listing numbers them.
std::vector<std::uint32_t> breakpointsOf(KivBreakList* list) {
    std::vector<std::uint32_t> addresses;
    if (list == nullptr)
        return addresses;
    // findNext moves the address on to the next breakpoint, and the step past it starts the next
    // search. With breakpoints at 0x100 and 0x200 the searches start at 0, 0x101 and 0x201, and
    // the last one finds nothing.
    for (std::uint32_t address = 0; list->findNext(&address) != 0; ++address) {
        addresses.push_back(address);
        // Stepping on from the highest address would wrap to 0 and start the walk again without
        // end.
        if (address == 0xFFFFFFFFu)
            break;
    }
    return addresses;
}

} // namespace

KivComParserBreak::KivComParserBreak(std::string_view name)
    : KivComParser(name), stateGate(std::string(name) + ".state"), drmGate(std::string(name) + ".kivLoDrm"),
      cpuGate(std::string(name) + ".kivLoCpu"), symGate(std::string(name) + ".kivSym") {
    addCommands(breakCommands);
    setTitle("Breakpoint control");
}

KivComParserBreak::~KivComParserBreak() {
    shutdown();
}

void KivComParserBreak::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    // Without a target the debug-resource gate stays unconnected, and executeCommand then refuses
    // each command of this set.
    if (links.target == nullptr)
        return;
    KivTargetParts& parts = links.target->parts();
    if (parts.state != nullptr)
        stateGate.connect(parts.state);
    if (parts.loDrm != nullptr)
        drmGate.connect(parts.loDrm);
    if (parts.loCpu != nullptr)
        cpuGate.connect(parts.loCpu);
    // The cast gives null for a missing server or one of another type. The gate then stays
    // unconnected and the listing shows addresses without names.
    if (auto* symbols = dynamic_cast<KivSymBase*>(parts.symServer))
        symGate.connect(symbols);
}

std::int32_t KivComParserBreak::executeCommand(const char* tag, KivCommandParams& params, KivCommandInput*,
                                               std::ostream* out) {
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    KivKey<KivCommandEval> eval(evalGate);
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    KivKey<KivSymBase> symbols(symGate);
    KivKey<KivLoDrm> drm(drmGate);
    // Only this layer is indispensable, which is why Run holds it by reference. The evaluator,
    // universe and symbols may be null, and the methods test for them where they need them.
    if (!drm) {
        stream << "Cannot set breakpoints in this configuration\n";
        return -1;
    }
    // The CPU is asked once per command and its key released straight away; the answer goes to the
    // layer with each change. Without a CPU layer the target counts as stopped.
    std::int32_t running = 0;
    if (KivKey<KivLoCpu> cpu{cpuGate})
        running = cpu->isBusy() ? 1 : 0;
    // Run holds bare pointers and references, so it must not outlive the keys opened above.
    Run run{eval.get(), universe.get(), symbols.get(), *drm, running, stream};
    const std::string command = tag != nullptr ? tag : "";
    if (command == "breakl")
        return list(run);
    if (command == "breakc" || command == "breakci")
        return clear(run, command, params);
    if (command == "breaks" || command == "breakshw" || command == "breakssw")
        return set(run, command, params);
    if (command == "breakt")
        return type(run, params);
    stream << "Command with tag " << command << " defined but not implemented\n";
    return 1;
}

bool KivComParserBreak::linearAddress(Run& run, const char* text, std::uint32_t& linear) {
    CpuAddress address;
    // The evaluator reports success with 0. The universe is used below without a test, so callers
    // must have checked run.universe first, as set and clear do.
    if (run.eval == nullptr || text == nullptr || run.eval->evaluateAddr(text, &address) != 0)
        return false;
    const std::optional<std::uint32_t> value = run.universe->getLinearAddress(address);
    if (!value)
        return false;
    linear = *value;
    return true;
}

void KivComParserBreak::announceChange() {
    if (KivKey<KivState> state{stateGate})
        state->change(breakpointsChanged);
    else
        KIV_LOG(2, "cannot update state");
}

std::int32_t KivComParserBreak::list(Run& run) {
    const std::vector<std::uint32_t> addresses = breakpointsOf(run.drm.userList);
    for (std::size_t number = 0; number < addresses.size(); ++number) {
        // The heading comes back every 20 entries, before numbers 0, 20, 40 and so on. Numbering
        // starts at 0, and BREAK CLEAR # takes these same numbers.
        if (number % 20 == 0)
            run.out << " #  Where\n";
        char head[16];
        std::snprintf(head, sizeof head, "%2d: ", static_cast<int>(number));
        run.out << head << where(run, addresses[number]) << "\n";
    }
    if (addresses.empty())
        run.out << "No breakpoints set\n";
    return 1;
}

// Joins up to three parts: the address, the symbol with its distance, and the source position.
// After the address a line may read: = main+0x6 = {"main.c"}@12. The reference address handed to
// the formatter selects the kind of address shown, so a symbol's breakpoint appears in the
// symbol's own address type and space.
std::string KivComParserBreak::where(Run& run, std::uint32_t address) {
    const auto format = [&](const CpuAddress& reference, std::string& text) {
        return run.universe != nullptr && run.universe->formatAddress(text, address, reference);
    };
    // Without a symbol, or when the symbol's own kind cannot be shown, the address is shown linear.
    const auto linearText = [&] {
        std::string text;
        // Also reached without a universe; 0x200 then prints as 0x00000200.
        if (!format(CpuAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, text)) {
            char plain[16];
            std::snprintf(plain, sizeof plain, "0x%08X", address);
            text = plain;
        }
        return text;
    };
    // Zeroed beforehand because the tests below read an empty source as "no source position", also
    // when the lookup did not fill it in.
    std::uint32_t symbol[kivdb::symb::COLUMNS] = {};
    char source[260] = {};
    std::uint32_t line = 0;
    const int found = run.symbols != nullptr
                          ? run.symbols->findByAddress(address, symbol, source, sizeof source, &line,
                                                       KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE)
                          : 0;
    // Neither a function nor a label means no symbol to relate the address to, so the text ends
    // here without a name or source position.
    if ((found & (KivSymBase::FOUND_FUNCTION | KivSymBase::FOUND_LABEL)) == 0)
        return linearText();
    // One column packs both values, the address type in the low 16 bits and the space in the high
    // 16: 0x00020001 is type 1 in space 2.
    const std::uint32_t typeSpace = symbol[kivdb::symb::cpuTypeSpace];
    const CpuAddress own{symbol[kivdb::symb::cpuValue], static_cast<std::uint16_t>(typeSpace & 0xFFFF),
                         static_cast<std::uint16_t>(typeSpace >> 16)};
    std::string text;
    if (!format(own, text))
        text = linearText();
    const char* name = run.symbols->getName(symbol[kivdb::symb::name]);
    if (name != nullptr && *name != 0) {
        text += std::string(" = ") + name;
        // A breakpoint at 0x206 under a symbol at 0x200 gets "+0x6"; one exactly on the symbol
        // gets no distance.
        if (address != symbol[kivdb::symb::address]) {
            char distance[16];
            std::snprintf(distance, sizeof distance, "+0x%X", address - symbol[kivdb::symb::address]);
            text += distance;
        }
    }
    if (source[0] != 0)
        text += std::string(" = {\"") + source + "\"}@" + std::to_string(line);
    return text;
}

std::int32_t KivComParserBreak::set(Run& run, const std::string& tag, KivCommandParams& params) {
    const std::int32_t count = params.getCount("addr");
    if (count <= 0) {
        run.out << "No breakpoints to set\n";
        return -1;
    }
    if (run.universe == nullptr) {
        KIV_LOG(2, "No address universe available");
        run.out << "Cannot convert address\n";
        return -1;
    }
    KivGate<KivDataSrc>* program =
        run.universe->getDataSrc(CpuAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, CPU_SPACE_CODE);
    if (program == nullptr) {
        KIV_LOG(2, "No access to program memory");
        run.out << "Cannot access program memory\n";
        return -1;
    }
    std::vector<std::uint32_t> addresses;
    {
        // Program memory is needed for the range check alone; the block releases it before the
        // layer is asked to set anything.
        KivKey<KivDataSrc> source(*program);
        std::uint32_t lowest = 0;
        std::uint32_t highest = 0;
        if (!source) {
            run.out << "No access to program memory\n";
            return -1;
        }
        const std::uint16_t exists = source->getAttrMask(0);
        if (source->getAttrBounds(exists, exists, &lowest, &highest) == 0) {
            run.out << "No access to program memory\n";
            return -1;
        }
        // Every address is checked before the first breakpoint is set.
        for (std::int32_t i = 0; i < count; ++i) {
            const char* text = params.getString("addr", i);
            std::uint32_t linear = 0;
            if (!linearAddress(run, text, linear)) {
                run.out << "Unknown address " << text << "\n";
                return -1;
            }
            // Both bounds belong to the range: with 0 to 0xFFFF, the address 0xFFFF passes and
            // 0x10000 is refused. Addresses between the bounds are not examined further.
            if (linear < lowest || linear > highest) {
                run.out << "Address " << text << " out of program memory range\n";
                return -1;
            }
            addresses.push_back(linear);
        }
    }
    const auto capability = static_cast<std::uint32_t>(run.drm.control(capabilityRequest, 0, 0, 0, 0));
    std::uint32_t attributes = attrAlways;
    // If the layer names no type, none is asked for, whatever the tag. With a capability of 0xC,
    // BREAK SET asks for 0xD, SETHW for 0x9 and SETSW for 0x5. SETHW and SETSW do not consult the
    // offered type here, so a refusal has to come from setBreak.
    if ((capability & (attrSoftware | attrHardware)) != 0) {
        if (tag == "breakshw")
            attributes = attrAlways | attrHardware;
        else if (tag == "breakssw")
            attributes = attrAlways | attrSoftware;
        else
            attributes = attrAlways | (capability & (attrSoftware | attrHardware));
    }
    // Two conditions must agree: the bit in the capability word, and an answer to the second
    // query, made with argument 1, that is not negative.
    if ((capability & attrDefault) != 0 && run.drm.control(capabilityRequest, 1, 0, 0, 0) >= 0)
        attributes |= attrDefault;

    bool added = false;
    bool failed = false;
    for (const std::uint32_t address : addresses) {
        // The count is read again before each breakpoint, since the ones just added raise it. With
        // 995 present and ten new addresses, five are set and the sixth ends the loop.
        const KivBreakList* list = run.drm.userList;
        if (list != nullptr && list->count() >= maxBreakpoints) {
            run.out << "Max number of breakpoints reached\n";
            failed = true;
            break;
        }
        // Action 1 adds a breakpoint and action 2, used by clear, removes one; anything but 0 is a
        // refusal.
        if (run.drm.setBreak(KivLoDrm::UserBreaks, 1, address, attributes, run.running) != 0) {
            failed = true;
            break;
        }
        added = true;
    }
    // Breakpoints set before a failure stay set, so the views must show them either way.
    if (added)
        announceChange();
    if (failed) {
        run.out << "ERROR: Cannot set breakpoint\n";
        return -1;
    }
    return 1;
}

std::int32_t KivComParserBreak::clear(Run& run, const std::string& tag, KivCommandParams& params) {
    const bool byIndex = tag == "breakci";
    const char* name = byIndex ? "index" : "addr";
    const std::int32_t count = params.getCount(name);
    // No argument means all user breakpoints. This holds for the index tag too, because BRKCLR #
    // may stand without a number.
    if (count <= 0) {
        if (run.drm.clearBreaks(KivLoDrm::UserBreaks, run.running) != 0) {
            run.out << "This CPU does not allow to change breakpoints while CPU is running.\n"
                       "Please stop the CPU first.\n";
            return -1;
        }
        announceChange();
        return 1;
    }
    // Indexes need no address conversion, so clearing by number works without a universe. For
    // addresses this test meets the precondition of linearAddress.
    if (!byIndex && run.universe == nullptr) {
        KIV_LOG(2, "No address universe available");
        run.out << "Cannot convert address\n";
        return -1;
    }
    // All arguments are converted before anything is removed, so one bad argument leaves every
    // breakpoint in place.
    std::vector<std::uint32_t> values;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* text = params.getString(name, i);
        std::uint32_t value = 0;
        if (byIndex) {
            if (run.eval == nullptr || run.eval->evaluate(text, &value) != 0) {
                run.out << "Wrong index " << text << "\n";
                return -1;
            }
        } else if (!linearAddress(run, text, value)) {
            run.out << "unknown address " << text << "\n";
            return -1;
        }
        values.push_back(value);
    }

    bool removed = false;
    bool failed = false;
    if (byIndex) {
        // The numbers are those of the listing before the command.
        const std::vector<std::uint32_t> addresses = breakpointsOf(run.drm.userList);
        // A number without a breakpoint removes nothing, which the user is told; the command still
        // succeeds, so that a macro clearing a list of numbers goes on.
        for (std::int32_t i = 0; i < count; ++i)
            if (values[std::size_t(i)] >= addresses.size())
                run.out << "No breakpoint with index " << params.getString(name, i) << ".\n";
        // The numbers refer to the copy taken above, so a removal does not shift those that
        // follow: # 0 1 removes the first two entries of the listing, not the first and the third.
        // Removal runs in listing order, whatever the order of the arguments.
        for (std::size_t number = 0; number < addresses.size() && !failed; ++number)
            for (const std::uint32_t index : values) {
                if (index != number)
                    continue;
                if (run.drm.setBreak(KivLoDrm::UserBreaks, 2, addresses[number], 0, run.running) != 0) {
                    run.out << "Cannot remove breakpoint.\n";
                    failed = true;
                    break;
                }
                removed = true;
            }
    } else {
        for (const std::uint32_t address : values) {
            // The live list is asked at each turn. Unlike an index without a breakpoint, an
            // address without one ends the command with an error; removals made before it stand.
            if (run.drm.userList == nullptr || run.drm.userList->find(address) == 0) {
                run.out << "No breakpoint in specified address.\n";
                failed = true;
                break;
            }
            if (run.drm.setBreak(KivLoDrm::UserBreaks, 2, address, 0, run.running) != 0) {
                run.out << "Cannot remove breakpoint.\n";
                failed = true;
                break;
            }
            removed = true;
        }
    }
    // Breakpoints removed before a failure stay removed, so the views must drop them either way.
    if (removed)
        announceChange();
    return failed ? -1 : 1;
}

std::int32_t KivComParserBreak::type(Run& run, KivCommandParams& params) {
    const auto capability = static_cast<std::uint32_t>(run.drm.control(capabilityRequest, 0, 0, 0, 0));
    const char* text = params.getString("type", 0);
    if (text == nullptr) {
        run.out << "BREAK TYPE " << typeName(capability) << "\n";
        return 1;
    }
    // Only the type bits change; the others in the word are carried over. From 0xE, SW gives 0x6
    // and HW gives 0xA.
    std::uint32_t kept = capability;
    std::uint32_t selected = 0;
    if (strcasecmp(text, "SW") == 0) {
        kept &= ~attrHardware;
        selected = attrSoftware;
    } else if (strcasecmp(text, "HW") == 0) {
        kept &= ~attrSoftware;
        selected = attrHardware;
    } else if (strcasecmp(text, "AUTO") == 0) {
        selected = attrSoftware | attrHardware;
    } else {
        run.out << "ERROR: Type AUTO HW or SW is expected.\n";
        return -1;
    }
    // The layer keeps only the types its emulator can give. A type it dropped would leave every later
    // breakpoint failing, so the new bits are tried and read back first, and the old ones go back
    // whatever the answer: a refused type changes nothing.
    const std::uint32_t wanted = kept | selected;
    run.drm.control(replaceCapabilityRequest, 0, wanted, 0, 0);
    const auto offered = static_cast<std::uint32_t>(run.drm.control(capabilityRequest, 0, 0, 0, 0));
    run.drm.control(replaceCapabilityRequest, 0, capability, 0, 0);
    // Comparing the names looks at the type bits only, so other bits the layer changed do not
    // matter. If 0xC was wanted and 0x4 came back, "AUTO" differs from "SW" and the type is
    // refused.
    if (std::string_view(typeName(offered)) != typeName(wanted)) {
        run.out << "ERROR: Breakpoint type " << typeName(wanted) << " is not available on this target\n";
        return -1;
    }
    return acceptType(run, wanted, selected);
}

std::int32_t KivComParserBreak::acceptType(Run& run, std::uint32_t capability, std::uint32_t selected) {
    // The trial in type has put the old word back, so the accepted one must be written again here.
    run.drm.control(replaceCapabilityRequest, 0, capability, 0, 0);
    // The virtual I/O sets its handler breakpoint of the same type.
    if (KivKey<KivTarget> target{targetGate})
        if (OrvEmuTargetPort* port = target->getOrvEmuTarget()) {
            char option[32];
            // Only the type bits are passed on: 4 for SW, 8 for HW, 12 for AUTO. Targets without
            // this port keep just the layer's setting.
            std::snprintf(option, sizeof option, "option breaktype %u", static_cast<unsigned>(selected));
            port->executeVio(option);
        }
    return 1;
}
