/*
 * Programs the emulator's breakpoints, line marks and event hardware, and collects program-counter
 * samples, by packing values into records for the record server. Calls that talk to the emulator
 * take a key on the server gate and pass the server down to helpers, which build a record with
 * makeRecord and push it through send. Breakpoint addresses live in two lists and event settings
 * in the stored values of the signal table, which eventImage turns into the bytes to download.
 * setBreak and clearBreaks take the state gate first and the server gate second, an order to keep.
 */
#include "KivLoI186/KivLoDrmI186.h"

#include "KivLoI186/RecordPacking.h"
#include "RecordProtocolStack/CommandCodes186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivframeDebug.h"

namespace {

// bits[] of a descriptor, padded to 16 names.
#define BITS(...)                                                                                            \
    { __VA_ARGS__ }

// The order of the entries is part of the image format: eventImage walks the table from the top
// and reaches e3, seqcnt and seq1 by the positions 9, 18 and 19, so an inserted entry would shift
// them. A name's place in bits[] gives its bit: in e3, fet is bit 4 (0x10) and cvr is bit 8
// (0x100). The null name ends the walks. 27 signals of two bytes make 54, which has to agree with
// eventImageSize.
const KivDrmSignal signals186[] = {
    {"tron", 3, 0, BITS("c1zero", "c2zero", "e1", "e2", "e3", "seq", "imm")},
    {"troff", 3, 0, BITS("c1zero", "c2zero", "e1", "e2", "e3", "seq", "trfull", "ptc")},
    {"c1on", 3, 0, BITS("e1", "e2", "e3", "seq", "imm", "reload")},
    {"c2on", 3, 0, BITS("e1", "e2", "e3", "seq", "imm", "reload")},
    {"c1off", 3, 0, BITS("e1", "e2", "e3", "seq")},
    {"c2off", 3, 0, BITS("e1", "e2", "e3", "seq")},
    {"break", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero", "seq", "trfull")},
    {"e1", 3, 0, BITS("dm1", "am1", "rd", "wr", "fet", "iord", "iowr", "iack")},
    {"e2", 3, 0, BITS("dm2", "am2", "rd", "wr", "fet", "iord", "iowr", "iack", "ext")},
    {"e3", 3, 0, BITS("dm3", "am3", "rd", "wr", "fet", "iord", "iowr", "iack", "cvr")},
    {"e4", 3, 0, BITS("dm4", "am4", "rd", "wr", "fet", "iord", "iowr", "iack")},
    {"ext", 3, 0, BITS("sigup", "sigdn", "gatehi", "gatelow")},
    {"spare1", 2, 0, BITS()},
    {"c1", 2, 0, BITS()},
    {"c2", 2, 0, BITS()},
    {"trcnt", 2, 0, BITS()},
    {"c1clk", 3, 0, BITS("e1", "e2", "e3", "seq", "cycle", "fet", "c2zero")},
    {"c2clk", 3, 0, BITS("e1", "e2", "e3", "seq", "cycle", "fet", "c1zero")},
    {"seqcnt", 2, 0, BITS()},
    {"seq1", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq2", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq3", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq4", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq5", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq6", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq7", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {"seq8", 3, 0, BITS("e1", "e2", "e3", "c1zero", "c2zero")},
    {nullptr, 0, 0, BITS()},
};

#undef BITS

constexpr std::uint32_t cvrBit = 0x100;
constexpr std::uint32_t coverageEvent = 0x110; // fet and cvr

// The record, or an empty one when the values do not fit their fields.
template <class... Values>
std::vector<std::uint8_t> makeRecord(std::uint8_t code, std::string_view format, const Values&... values) {
    // The buffer starts at full size so that packRecord has room, then shrinks to the length it
    // returns. A length of 0 leaves an empty vector, which send() turns into -1.
    std::vector<std::uint8_t> record(RSPServer186::recordBufferSize);
    record.resize(packRecord(record, code, format, values...));
    return record;
}

// The set flag is the one field that differs between adding and removing. The layout is the one
// sendEventRecord builds for code 2, sub 2.
std::vector<std::uint8_t> codeBreakRecord(bool set, std::uint32_t address) {
    return makeRecord(command186::WriteToAddressMatch, "bbbbd", 0x10, 0x02, set ? 1 : 0, 0x01, address);
}

// Both have the short layout that sendEventRecord builds for sub 1. The 0x10 record serves user
// and temporary breakpoints alike.
const std::vector<std::uint8_t> clearCodeBreaks = {command186::WriteToAddressMatch, 0x10, 0x01, 0x00};
const std::vector<std::uint8_t> clearLineMarks = {command186::WriteToAddressMatch, 0x20, 0x01, 0x00};

// Byte offset of each signal in the image, by table position.
std::size_t imageOffset(const KivDrmSignal* table, const char* name) {
    std::size_t offset = 0;
    for (const KivDrmSignal* signal = table; signal->name != nullptr; ++signal) {
        if (std::string_view(signal->name) == name)
            return offset;
        // These widths must stay the same as those eventImage writes. Nine two-byte signals stand
        // before e3, so its offset is 18.
        offset += signal->type == KivDrmSignal::Byte ? 1 : 2;
    }
    // An unknown name yields the size of the whole image, which is not a valid index into it.
    return offset;
}

} // namespace

KivLoDrmI186::KivLoDrmI186(std::string_view name) : KivLoDrm(name), rsp_(KivServer::name() + ".rsp") {
    // The base class gets pointers to the table and to this object's own lists, so both sides work
    // on the same entries.
    signalTable = signals186;
    userList = &userBreaks_;
    tempList = &tempBreaks_;
}

KivLoDrmI186::~KivLoDrmI186() {
    // This is done here because userBreaks_ and tempBreaks_, which the base class points to, are
    // already destroyed when the base destructor starts.
    rsp_.disconnect();
    shutdown();
}

std::int32_t KivLoDrmI186::isSupported(std::int32_t feature) {
    return feature == PcSampling || feature == HardwareLines || feature == BreaksStayAtStart ? 1 : 0;
}

std::int32_t KivLoDrmI186::send(RSPServer186& server, const std::vector<std::uint8_t>& record) {
    // makeRecord reports values that did not fit by an empty record, so nothing is written for it.
    if (record.empty())
        return -1;
    return server.write(record.data(), static_cast<int>(record.size())) >= 0 ? 0 : -1;
}

// Works on a copy of the stored values: closing up the steps and rewriting e3 change what is
// downloaded, not the stored signals.
std::vector<std::uint8_t> KivLoDrmI186::eventImage() {
    std::vector<std::uint32_t> values;
    for (const KivDrmSignal* signal = signalTable; signal->name != nullptr; ++signal)
        values.push_back(storedValue(*signal));
    // Sequencer steps close up from seq1 on; seqcnt counts the steps in use.
    const std::size_t seq1 = 19;
    const std::size_t seqcnt = 18;
    // next is the slot for the following used step and cannot pass step, so no value is
    // overwritten before it is read. With seq1 = 1, seq2 = 0 and seq3 = 4, the 4 moves to the seq2
    // slot and seqcnt becomes 2.
    std::size_t next = values[seq1] != 0 ? seq1 + 1 : seq1;
    std::uint32_t used = values[seq1] != 0 ? 1 : 0;
    for (std::size_t step = seq1 + 1; step < seq1 + 8; ++step)
        if (values[step] != 0) {
            values[next++] = values[step];
            ++used;
        }
    // The count replaces whatever was stored for seqcnt.
    values[seqcnt] = used;
    // Position 9 is e3. Once cvr is set the whole value becomes 0x110, so other bits stored beside
    // it are dropped: 0x101 is sent as 0x110.
    if ((values[9] & cvrBit) != 0)
        values[9] = coverageEvent;

    std::vector<std::uint8_t> image;
    std::size_t i = 0;
    for (const KivDrmSignal* signal = signalTable; signal->name != nullptr; ++signal, ++i) {
        const std::uint32_t value = values[i];
        switch (signal->type) {
        case KivDrmSignal::Byte:
            image.push_back(static_cast<std::uint8_t>(value));
            break;
        // Masks go low byte first, the other two-byte values below high byte first: 0x0110 becomes
        // 10 01 here and 01 10 there.
        case KivDrmSignal::Mask:
        case KivDrmSignal::MaskToo:
            image.push_back(static_cast<std::uint8_t>(value));
            image.push_back(static_cast<std::uint8_t>(value >> 8));
            break;
        default:
            image.push_back(static_cast<std::uint8_t>(value >> 8));
            image.push_back(static_cast<std::uint8_t>(value));
            break;
        }
    }
    return image;
}

std::int32_t KivLoDrmI186::sendEventImage(RSPServer186& server, const std::vector<std::uint8_t>& image) {
    // The image is downloaded by one record and loaded by the next, so the reload is left out when
    // the download failed.
    if (send(server, makeRecord(command186::SetCompleteHardSetup, "bB", 0x01,
                                std::span<const std::uint8_t>(image))) != 0)
        return -1;
    return send(server, {command186::ReloadSetup, 0x01});
}

// op, address and attribute matter for user breakpoints alone. The temporary kind resends its
// whole list and the complex kind the stored signals, so those must be changed before the call.
std::int32_t KivLoDrmI186::setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address,
                                    std::uint32_t attribute, std::int32_t) {
    // The target's run state stays while the breakpoints change, as the server does.
    KivKey<KivState> state{stateGate()};
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return -1;
    switch (kind) {
    case UserBreaks:
        return setUserBreaks(*server, op, address, attribute);
    case TemporaryBreaks:
        return setTemporaryBreaks(*server);
    case ComplexEvents:
        return sendEventImage(*server, eventImage());
    default:
        KIV_LOG(0, "setBreak: kind " + std::to_string(kind) + " is not handled");
        return -1;
    }
}

// op 0 clears the emulator and sends the stored list again, op 1 adds one address and op 2 removes
// one. Another op sends nothing and returns 0.
std::int32_t KivLoDrmI186::setUserBreaks(RSPServer186& server, std::int32_t op, std::uint32_t address,
                                         std::uint32_t attribute) {
    if (op == 0) {
        if (send(server, clearCodeBreaks) != 0)
            return -1;
        std::int32_t result = 0;
        std::uint32_t at = 0;
        while (userBreaks_.findNext(&at) != 0) {
            // A failure is kept for the result but does not end the loop, so the remaining
            // breakpoints are still sent.
            if (send(server, codeBreakRecord(true, at)) != 0)
                result = -1;
            // After the top address ++at would wrap to 0 and the search would start over without
            // end.
            if (at == 0xFFFFFFFF)
                break;
            ++at;
        }
        return result;
    }
    // The list follows what the emulator took, so a refused record leaves it as it was.
    if (op == 1) {
        if (send(server, codeBreakRecord(true, address)) != 0)
            return -1;
        userBreaks_.set(address, attribute & 0xFF, nullptr);
    } else if (op == 2) {
        if (send(server, codeBreakRecord(false, address)) != 0)
            return -1;
        userBreaks_.set(address, 0, nullptr);
    }
    return 0;
}

// Single temporary breakpoints are not added or removed; the list is sent afresh after a clear.
// One failed record makes the result -1 while the others still go out.
std::int32_t KivLoDrmI186::setTemporaryBreaks(RSPServer186& server) {
    if (send(server, clearCodeBreaks) != 0)
        return -1;
    std::uint32_t at = 0;
    std::int32_t result = 0;
    while (tempBreaks_.findNext(&at) != 0) {
        // The address is split into a group of eight and a bit within it: 0x12345 gives the start
        // 0x12340 and the mask 1 << 5 = 0x20. The 8 is a length in bits, as in controlExt code 4,
        // which sends its byte count times eight.
        if (send(server,
                 makeRecord(command186::WriteMemoryBlock, "bdwb", 0xA4, at & ~7u, 8, 1u << (at & 7))) != 0)
            result = -1;
        if (at == 0xFFFFFFFF)
            break;
        ++at;
    }
    return result;
}

std::int32_t KivLoDrmI186::clearBreaks(std::int32_t kind, std::int32_t) {
    KivKey<KivState> state{stateGate()};
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return -1;
    switch (kind) {
    case UserBreaks:
        if (send(*server, clearCodeBreaks) != 0)
            return -1;
        // Emptied after the record went out, so a failed clear keeps the entries and op 0 can send
        // them again.
        userBreaks_.clear();
        return 0;
    case TemporaryBreaks:
        // This clears the emulator's side; tempBreaks_ keeps its entries.
        return send(*server, clearCodeBreaks);
    case LineMarks:
        return send(*server, clearLineMarks);
    case ComplexEvents:
        return clearComplexEvents(*server);
    default:
        KIV_LOG(0, "clearBreaks: kind " + std::to_string(kind) + " is not handled");
        return -1;
    }
}

// Zeroes the stored signals and downloads a matching image, but carries coverage over when e3 was
// in use for it.
std::int32_t KivLoDrmI186::clearComplexEvents(RSPServer186& server) {
    // Must be read before the loop, which zeroes e3 with the rest.
    const bool coverage = (getSignal("e3") & cvrBit) != 0;
    for (const KivDrmSignal* signal = signalTable; signal->name != nullptr; ++signal)
        storeValue(*signal, 0);
    // Built by hand because it differs from the stored values: tron gets a bit here while its
    // stored signal stays 0.
    std::vector<std::uint8_t> image(eventImageSize, 0);
    image[0] = 0x40; // tron = imm: trace on at once
    if (coverage) {
        setSignal("e3", cvrBit);
        // Low byte first, as eventImage writes a mask: bytes 18 and 19 become 0x10 and 0x01. The
        // stored e3 holds cvr alone, which eventImage would send as the same 0x110.
        const std::size_t at = imageOffset(signalTable, "e3");
        image[at] = static_cast<std::uint8_t>(coverageEvent);
        image[at + 1] = static_cast<std::uint8_t>(coverageEvent >> 8);
    }
    return sendEventImage(server, image);
}

// Fetches up to eight samples into counterMap and returns how many were added; 0 also stands for a
// failed exchange.
std::int32_t KivLoDrmI186::readPcSamples(RSPServer186& server) {
    const std::uint8_t request[] = {command186::DisplayRunPc, 0x08};
    std::uint8_t reply[40] = {};
    int length = 0;
    if (server.transact(request, 2, reply, sizeof reply, &length) < 1)
        return 0;
    std::int32_t added = 0;
    // Bit i of the first byte marks sample i as present, and samples have fixed places: a first
    // byte of 0x05 takes samples 0 and 2 from bytes 1 to 3 and 7 to 9. A reply of 10 bytes holds
    // samples 0 to 2 in full, since 1 + 3 * 3 = 10.
    for (int i = 0; i < 8; ++i) {
        // Only samples whose three address bytes came are counted.
        if ((reply[0] & (1u << i)) == 0 || 1 + 3 * (i + 1) > length)
            continue;
        const std::uint8_t* at = &reply[1 + 3 * i];
        // The address comes high byte first and is cut to the 20 bits of the 80186 address space.
        counterMap.add(static_cast<std::uint32_t>(at[0] << 16 | at[1] << 8 | at[2]) & 0xFFFFF);
        ++added;
    }
    return added;
}

// Builds a match record from loose arguments. Code 1 selects data and code 2 addresses, a1 and a3
// are cut to a byte, and sub picks the layout and is also sent in the record.
std::int32_t KivLoDrmI186::sendEventRecord(RSPServer186& server, std::int32_t code, std::uintptr_t a1,
                                           std::uint32_t sub, std::uintptr_t a3, std::uintptr_t a4,
                                           std::uintptr_t a5) {
    const auto byte = [](std::uintptr_t v) { return static_cast<std::uint8_t>(v); };
    const std::uint8_t record = code == 1 ? command186::WriteToDataMatch : command186::WriteToAddressMatch;
    const auto a4Word = static_cast<std::uint32_t>(a4);
    // Sub 1 has the same short layout for both codes, so it is tested before they part.
    if (sub == 1)
        return send(server, makeRecord(record, "bbb", byte(a1), 0x01, byte(a3)));
    if (code == 2 && (sub == 2 || sub == 3 || sub == 37 || sub == 100)) {
        // Sub 2 carries one address behind a 0x01 byte and sub 3 two behind a 0x00 byte; 37 and
        // 100 go without that byte.
        if (sub == 2)
            return send(server, makeRecord(record, "bbbbd", byte(a1), 0x02, byte(a3), 0x01, a4Word));
        if (sub == 3)
            return send(server, makeRecord(record, "bbbbdd", byte(a1), 0x03, byte(a3), 0x00, a4Word,
                                           static_cast<std::uint32_t>(a5)));
        return send(server, makeRecord(record, "bbbd", byte(a1), byte(sub), byte(a3), a4Word));
    }
    // Data values are cut to 16 bits. A single one still uses the d format of an address, while a
    // pair takes two w fields.
    if (code == 1 && (sub == 2 || sub == 10))
        return send(server,
                    makeRecord(record, "bbbbd", byte(a1), byte(sub), byte(a3), 0x01, a4Word & 0xFFFF));
    if (code == 1 && (sub == 3 || sub == 4 || sub == 11))
        return send(server, makeRecord(record, "bbbbww", byte(a1), byte(sub), byte(a3), 0x00, a4Word & 0xFFFF,
                                       static_cast<std::uint32_t>(a5) & 0xFFFF));
    // An unhandled combination sends nothing and returns 0.
    KIV_LOG(0, "controlExt: sub-kind " + std::to_string(sub) + " is not handled");
    return 0;
}

std::int32_t KivLoDrmI186::controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2,
                                      std::uintptr_t a3, std::uintptr_t a4, std::uintptr_t a5) {
    switch (code) {
    // These codes share one key on the server; code 8 and Coverage work on the lists and stored
    // signals without it.
    case 0:
    case 1:
    case 2:
    case 4:
    case RawRead: {
        KivKey<RSPServer186> server{rsp_};
        if (!server)
            return -1;
        if (code == 0)
            return readPcSamples(*server);
        if (code == 1 || code == 2)
            return sendEventRecord(*server, code, a1, static_cast<std::uint32_t>(a2), a3, a4, a5);
        if (code == 4) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(a2);
            const auto count = static_cast<std::uint32_t>(a3);
            // A null pointer is accepted with a count of 0. Otherwise a1 is the start address, a2
            // points to the bytes and a3 counts them; the length is sent in bits, so 4 bytes go
            // out as 32.
            if (bytes == nullptr && count != 0)
                return -1;
            return send(*server,
                        makeRecord(command186::WriteMemoryBlock, "bdwB", 0xA5, static_cast<std::uint32_t>(a1),
                                   count * 8, std::span<const std::uint8_t>(bytes, count)));
        }
        std::vector<std::uint8_t> record =
            makeRecord(command186::ScreenReadAddrMatchMemory, "bbd", static_cast<std::uint8_t>(a1),
                       static_cast<std::uint8_t>(a2), static_cast<std::uint32_t>(a3));
        int length = 0;
        // a5 is the caller's buffer and a4 its size. The result is that of transact, not the 0 or
        // -1 of the record codes above.
        return server->transact(record.data(), static_cast<int>(record.size()),
                                reinterpret_cast<std::uint8_t*>(a5), static_cast<int>(a4), &length);
    }
    case 8: {
        const auto address = static_cast<std::uint32_t>(a1);
        // Answers from the two lists; the emulator is not asked.
        return userBreaks_.find(address) != 0 || tempBreaks_.find(address) != 0 ? 1 : 0;
    }
    case Coverage:
        if (a1 != 0) {
            // Coverage needs e3 to itself, so a nonzero value, even its own cvr bit, is answered
            // with 0. No record is built here: setBreak with ComplexEvents downloads the setting.
            if (getSignal("e3") != 0)
                return 0;
            setSignal("e3", cvrBit);
            return 1;
        }
        // Takes cvr away and leaves other bits of e3; 0 is the normal answer to switching off.
        setSignal("e3", getSignal("e3") & ~cvrBit);
        return 0;
    default:
        return 0;
    }
}
