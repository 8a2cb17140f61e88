// Chain detection and verification: four guarded scans of the chain stored as a scan record in the
// configuration, the devices read from them (IDCODEs, instruction register lengths, names from the
// known devices), and the ARM check of a device.

#include "OrvJtagUtil.h"

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"
#include "interfaces/IOrvJtagLow.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <tuple>

namespace {

using Bits = std::vector<bool>;

// The longest register path that can be measured, in bits: the guard must come out within this
// many ones.
constexpr int GUARD_ONES = 4096;
// The index is that of the scans array in capture, not the order of scanning: IR1 is taken before
// IR0.
constexpr const char* SCAN_KEYS[] = {"DROnReset", "IR0", "IR1", "DROnBypass"};

bool startsWith(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::uint32_t wordAt(const Bits& bits, std::size_t at) {
    std::uint32_t word = 0;
    // The bit scanned first becomes bit 0, as in an IDCODE. The caller must leave 32 bits from
    // `at` on, since nothing here checks the end.
    for (std::size_t i = 0; i < 32; ++i)
        word |= std::uint32_t(bits[at + i]) << i;
    return word;
}

// "%4.4x", a space, then the bytes, first scanned bit in bit 0 of the first.
std::string recordText(const Bits& bits) {
    char text[16];
    // Ten one bits give "000a FF03": the count in hexadecimal, then whole bytes, the last filled
    // up with zeros. A scan without bits gives "0000 ", which parseRecord refuses.
    std::snprintf(text, sizeof text, "%4.4x ", unsigned(bits.size()));
    std::string out = text;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        unsigned byte = 0;
        for (std::size_t i = 0; i < 8 && at + i < bits.size(); ++i)
            byte |= unsigned(bits[at + i]) << i;
        std::snprintf(text, sizeof text, "%02X", byte);
        out += text;
    }
    return out;
}

bool parseRecord(const char* text, Bits& bits) {
    bits.clear();
    char* end = nullptr;
    const long count = text ? std::strtol(text, &end, 16) : 0;
    if (!text || end == text || count <= 0 || *end != ' ')
        return false;
    // Two digits a byte: a count that the digits cannot hold is refused before any arithmetic on it.
    const char* hex = end + 1;
    const std::size_t digits = std::strlen(hex);
    // Both tests are needed: ten bits with three digits pass the first, since 12 is enough, but
    // fail the second, which asks for two whole bytes, that is four digits.
    if (std::size_t(count) > digits * 4 || (std::size_t(count) + 7) / 8 * 2 > digits)
        return false;
    for (long i = 0; i < count; ++i) {
        const char pair[3] = {hex[(i / 8) * 2], hex[(i / 8) * 2 + 1], 0};
        char* stop = nullptr;
        const unsigned long byte = std::strtoul(pair, &stop, 16);
        // A digit pair must be consumed entirely by strtoul. On this failure bits already holds
        // the part read so far, so callers have to go by the result.
        if (*stop)
            return false;
        bits.push_back((byte >> (i % 8)) & 1);
    }
    return true;
}

// The first "%d" of a name pattern becomes the number; nothing else in the pattern is read as a format,
// as patterns come from the user's own files.
std::string nameOf(const std::string& pattern, int number) {
    // A pattern without "%d" is used as it stands, so devices named from such a row all get the
    // same name.
    const std::size_t at = pattern.find("%d");
    if (at == std::string::npos)
        return pattern;
    return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

const char* powerProblem(IOrvJtagLow* low) {
    const char* problem = nullptr;
    // Each round starts with a clean result, so the answer of the second round is the one
    // returned; the first round still sends its commands and fetches their replies.
    for (int round = 0; round < 2; ++round) {
        low->Cmd0(CMD0_GET_STATUS);
        const int status = low->ReadByte();
        problem = nullptr;
        if (status & 0x40)
            problem = "Scan error. Test abandoned.";
        else if (!(status & 0x80))
            problem = "No power. Test not performed.";
        else if (status & 0x20) {
            // The delta of the pins is asked for only when status bit 0x20 is set, and its top bit
            // then reports the loss. A scan error or missing power is reported first and skips
            // this.
            low->Cmd0(CMD0_XPINS_DELTA);
            if (low->ReadByte() & 0x80)
                problem = "Power loss detected. Test abandoned.";
        }
    }
    return problem;
}

// From a shift state: the guard word, then ones until the guard comes out at TDO. Where it comes out
// is the length of the registers between TDI and TDO; their bits come before it.
Bits guardScan(IOrvJtagLow* low, std::uint32_t guard) {
    // Lowest byte first, so that bit 0 of the guard enters the chain first and wordAt can put the
    // word together again in the same order.
    const unsigned char bytes[4] = {static_cast<unsigned char>(guard), static_cast<unsigned char>(guard >> 8),
                                    static_cast<unsigned char>(guard >> 16),
                                    static_cast<unsigned char>(guard >> 24)};
    low->Cnt1(32);
    // The partial flag keeps the TAP in the shift state, so the ones follow the guard without a
    // gap. The second scan lacks it and ends in Exit1, from where the two TMS bits lead through
    // Update to Run-Test/Idle.
    low->Scan(JLOW_SCAN_GET_TDO | JLOW_SCAN_PARTIAL);
    low->Write(4, bytes);
    // The count is split into high and low byte: 4096 gives 16 and 0.
    low->Cnt2(GUARD_ONES >> 8, GUARD_ONES & 0xFF);
    low->Scan(JLOW_SCAN_GET_TDO | JLOW_SCAN_TDI_ONE);
    low->Tms(2, 0x1); // 1,0: Run-Test/Idle
    low->Execute();
    // Both scans captured TDO, so 32 + 4096 bits, or 516 bytes, are read in one piece, the bits of
    // the guard scan first.
    std::vector<unsigned char> captured((32 + GUARD_ONES) / 8);
    low->Read(int(captured.size()), captured.data());
    Bits bits(captured.size() * 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = (captured[i / 8] >> (i % 8)) & 1;
    // The earliest match wins. With a single 32-bit IDCODE register the guard appears at 32 and
    // the bits before it are the IDCODE; with three devices in BYPASS it appears at 3. The last
    // start, 4096, still leaves a whole word to compare.
    for (std::size_t at = 0; at <= GUARD_ONES; ++at) {
        if (wordAt(bits, at) == guard)
            return Bits(bits.begin(), bits.begin() + long(at));
    }
    // No guard at all gives an empty result, the same as a guard that comes out at once with no
    // register in between.
    return {};
}

// What the analysis knows of one device. The naming steps fill row, an index into the known
// devices, and the later steps pass over devices whose row is no longer -1.
struct Device {
    int irLength = 0; // 0: not known yet
    int row = -1;
    std::uint32_t id = 0;
    bool isId = false;
    bool stdBypass = false;
};

} // namespace

// ---- the known devices of the database

bool OrvJtagUtil::addDatabaseDevices(IOrvJtag* jtag) {
    // The flag is set only after a full pass: later calls then add no duplicates, while a call
    // that failed on a missing interface or record can be repeated.
    if (databaseAdded_)
        return true;
    auto* cfg = reinterpret_cast<IOrvJtagCfg*>(jtag->AcquireInterface(IORV_JTAG_CFG_NAME));
    if (!cfg) {
        error_ = "Cannot acquire IOrvJtagCfg interface.";
        return false;
    }
    JtagCfgRecord* root = cfg->GetRoot();
    if (!root) {
        error_ = "Cannot access configuration data base.";
        return false;
    }
    JtagCfgRecord* devices = cfg->GetRecord(root, "Devices", 0);
    if (!devices) {
        error_ = "Cannot access Devices data base.";
        return false;
    }
    static const char* const keys[] = {"ID", "IDMask", "IRLength", "Name", "Family", "Model", "Part"};
    for (int i = 0; JtagCfgRecord* row = cfg->GetRecord(devices, "Device", i); ++i) {
        bool complete = true;
        // All seven keys must exist, though their texts may be empty; a row that lacks one is left
        // out.
        for (const char* key : keys)
            complete = complete && cfg->HasKey(row, key);
        if (!complete)
            continue;
        // Rows keep the order of the database, which matters later: partGroups finds the devices
        // of one part by adjacent rows.
        devices_.push_back({std::uint32_t(cfg->GetLong(row, "ID", 0, 0)),
                            std::uint32_t(cfg->GetLong(row, "IDMask", 0, 0)),
                            cfg->GetNumber(row, "IRLength", 0, 0), cfg->GetText(row, "Name", "", 0),
                            cfg->GetText(row, "Family", "", 0), cfg->GetText(row, "Model", "", 0),
                            cfg->GetText(row, "Part", "", 0)});
    }
    databaseAdded_ = true;
    return true;
}

// ---- the scan record

bool OrvJtagUtil::capture(IOrvJtag* jtag, IOrvJtagCfg*& cfgOut, JtagCfgRecord* configuration) {
    IOrvJtagAcc* access = jtag->JtagOpen();
    if (!access) {
        // Nothing was opened here, so this is the one exit without JtagClose; all later outcomes
        // run down to the common close at the end.
        error_ = "JTAG denied.";
        return false;
    }
    bool stored = false;
    IOrvJtagLow* low = access->GetLow();
    auto* cfg = reinterpret_cast<IOrvJtagCfg*>(jtag->AcquireInterface(IORV_JTAG_CFG_NAME));
    cfgOut = cfg;
    char init[ORV_TEXT_BUFFER_SIZE] = {};
    // A non-empty JtagInit means that the chain needs its own initialisation. The scans then move
    // through the access and its TAP tracking instead of sending fixed TMS sequences.
    const bool custom = jtag->ParamGetValue("JtagInit", init) && init[0];
    if (!low)
        error_ = "JTAG locked - access denied.";
    else if (!cfg)
        error_ = "Interface to the configuration database not found.";
    else if (!configuration || !cfg->GetRoot())
        error_ = "JTAG configuration record not available.";
    else if (const char* problem = powerProblem(low))
        error_ = problem;
    else {
        const auto toShiftIR = [&] {
            if (custom) {
                access->GotoState(JTAG_SHIFT_IR);
            } else {
                // Five ones reach Test-Logic-Reset from any state; 0x06, sent lowest bit first as
                // 0,1,1,0,0, then passes Run-Test/Idle, Select-DR, Select-IR and Capture-IR to
                // Shift-IR.
                low->Tms5(0x1F);
                low->Tms5(0x06);
            }
        };
        if (custom) {
            // The data registers are scanned straight after the initialisation or reset, before
            // any instruction is loaded here, so that devices with an IDCODE can show it.
            access->Initialize();
            access->GotoState(JTAG_SHIFT_DR);
        } else {
            low->Tms5(0x1F);
            low->Tms(4, 0x2); // 0,1,0,0: Shift-DR
        }
        const auto guarded = [&](std::uint32_t guard) {
            Bits bits = guardScan(low, guard);
            // The guard scan drives the low interface directly, so the access is told where the
            // TAP ended; otherwise its next GotoState would start from an outdated state.
            if (custom)
                access->SetState(JTAG_RUN_TEST_IDLE);
            return bits;
        };
        Bits scans[4];
        scans[0] = guarded(0x000000FF);
        toShiftIR();
        scans[2] = guarded(0xBBDD53BA);
        toShiftIR();
        scans[1] = guarded(0xBBDD53BA);
        // Every instruction register to BYPASS, then the data registers once more.
        toShiftIR();
        // 16 * 256 + 32 = 4128 ones, as many bits as a guard scan shifts, so each instruction
        // register that such a scan can measure is filled with ones, the BYPASS code.
        low->Cnt2(16, 32);
        low->Scan(JLOW_SCAN_TDI_ONE);
        // This scan ends in Exit1-IR and nothing has moved the TAP on yet, so that state is
        // recorded for the coming GotoState.
        if (custom)
            access->SetState(JTAG_EXIT1_IR);
        // Power is tested again before anything is stored: if it was lost, the earlier scan record
        // stays in the configuration untouched.
        if (const char* lost = powerProblem(low)) {
            error_ = lost;
        } else {
            // 0x05 is 1,0,1,0,0 from Exit1-IR: Update-IR makes BYPASS effective, then
            // Run-Test/Idle, Select-DR and Capture-DR lead to Shift-DR. A reset here would discard
            // the BYPASS instructions.
            if (custom)
                access->GotoState(JTAG_SHIFT_DR);
            else
                low->Tms5(0x05);
            scans[3] = guarded(0xAACCAB35);
            // All earlier scan records go first, so a lookup of record 0 finds the new one.
            cfg->RemoveKey(configuration, "JTAGScan", -1);
            JtagCfgRecord* record = cfg->AddRecord(configuration, "JTAGScan", -1);
            stored = record != nullptr;
            // The loop stops at the first text that cannot be stored, and capture then reports
            // failure.
            for (int i = 0; i < 4 && stored; ++i)
                stored = cfg->SetText(record, SCAN_KEYS[i], recordText(scans[i]).c_str(), 0) != 0;
            if (!stored)
                error_ = "JTAG test scan result cannot be stored in the configuration database.";
        }
    }
    jtag->JtagClose();
    return stored;
}

// ---- the analysis

namespace {

// The scans the analysis reads from the scan record; null when they are all there, else why not.
const char* readScans(IOrvJtagCfg* cfg, JtagCfgRecord* scan, Bits& onReset, Bits& ir1, Bits& onBypass) {
    // An empty BYPASS text passes the first test and gets its own message further down; a
    // malformed one, or the "0000 " of a scan without a guard, counts as a DR scan failure.
    const char* bypassText = cfg->GetText(scan, "DROnBypass", "", 0);
    if (!parseRecord(cfg->GetText(scan, "DROnReset", "", 0), onReset) ||
        (*bypassText && !parseRecord(bypassText, onBypass)))
        return "Incomplete or unavailable JTAG scan data (DR scan).";
    if (!parseRecord(cfg->GetText(scan, "IR1", "", 0), ir1))
        return "Incomplete or unavailable JTAG scan data (IR scan).";
    if (onBypass.empty())
        return "Incomplete or unavailable JTAG scan data (BYPASS scan).";
    return nullptr;
}

// The devices in scan order (device 0 is the one next to TDO): a bit each in the BYPASS scan, and the
// IDCODEs of the reset scan, where a device with one shows a 1 first.
std::vector<Device> devicesOfScans(const Bits& onReset, const Bits& onBypass) {
    // In BYPASS each device contributes one bit, so the length of that scan is the number of
    // devices. A captured 0 is the standard value of the bypass register.
    const int count = int(onBypass.size());
    std::vector<Device> devices(static_cast<std::size_t>(count));
    for (int d = 0; d < count; ++d)
        devices[std::size_t(d)].stdBypass = !onBypass[std::size_t(d)];
    const std::size_t resetBits = onReset.size();
    if (count == 1) {
        // A lone device needs no search: exactly 32 bits are taken as its IDCODE, and any other
        // length leaves it without one.
        if (resetBits == 32) {
            devices[0].id = wordAt(onReset, 0);
            devices[0].isId = true;
        }
        return devices;
    }
    std::size_t at = 0;
    for (Device& device : devices) {
        if (at >= resetBits)
            break;
        // With two devices and 33 bits that start with 0, device 0 takes one bypass bit and device
        // 1 the 32 bits from position 1. If there are 32 bits for every device, each takes a full
        // word whatever its first bit is.
        if (onReset[at] || resetBits >= 32 * std::size_t(count)) {
            // Too few bits for a whole IDCODE end the search; this device and those after it stay
            // without one.
            if (resetBits - at < 32)
                break;
            device.id = wordAt(onReset, at);
            device.isId = true;
            at += 32;
        } else {
            at += 1;
        }
    }
    return devices;
}

// The known devices' rows in runs of one part: where the run of each row starts and how many rows it
// has, 0 for a row without a part.
struct PartGroups {
    std::vector<int> start, size;
};

PartGroups partGroups(const std::vector<JtagKnownDevice>& known) {
    const int rows = int(known.size());
    PartGroups groups{std::vector<int>(static_cast<std::size_t>(rows)),
                      std::vector<int>(static_cast<std::size_t>(rows))};
    for (int r = 0; r < rows;) {
        // Parts A, A, empty, B give starts 0, 0, 2, 3 and sizes 2, 2, 0, 1. A row without a part
        // stands alone, since the loop below does not extend it.
        int end = r + 1;
        const std::string& part = known[std::size_t(r)].part;
        while (!part.empty() && end < rows && known[std::size_t(end)].part == part)
            ++end;
        for (int k = r; k < end; ++k) {
            groups.start[std::size_t(k)] = r;
            groups.size[std::size_t(k)] = part.empty() ? 0 : end - r;
        }
        r = end;
    }
    return groups;
}

// Devices that a run of rows of one part names together: every row of the run matches its device and
// their instruction registers fit the total.
void nameByParts(std::vector<Device>& devices, const std::vector<JtagKnownDevice>& known,
                 const PartGroups& groups, int totalIr) {
    const int count = int(devices.size());
    const int rows = int(known.size());
    const auto fitsGroup = [&](int d, int r) {
        const int first = groups.start[std::size_t(r)];
        const int size = groups.size[std::size_t(r)];
        // Rows of a run lie in scan order like the devices. If device 2 matches the second row of
        // a run, the run covers the devices from 1 on, and it must not reach past either end of
        // the chain.
        const int base = d - (r - first);
        if (size < 2 || size > count || base < 0 || base + size > count)
            return false;
        int sum = 0;
        for (int k = 0; k < size; ++k) {
            const JtagKnownDevice& row = known[std::size_t(first + k)];
            if (row.irLength <= 0)
                return false;
            sum += row.irLength;
            // A row with mask 0 claims its device without comparing the IDCODE, so a run can
            // include a device that has none.
            if (row.mask != 0 && !row.matches(devices[std::size_t(base + k)].id))
                return false;
        }
        // Less than the total is accepted, because devices outside the run have instruction
        // registers too.
        return sum <= totalIr;
    };
    for (int d = 0; d < count; ++d) {
        Device& device = devices[std::size_t(d)];
        if (!device.isId || device.row >= 0)
            continue;
        // The first fitting row in database order wins and names the whole run at once; its
        // devices are then skipped by the row test above.
        for (int r = 0; r < rows; ++r) {
            if (!known[std::size_t(r)].matches(device.id) || !fitsGroup(d, r))
                continue;
            const int first = groups.start[std::size_t(r)];
            const int base = d - (r - first);
            for (int k = 0; k < groups.size[std::size_t(r)]; ++k) {
                devices[std::size_t(base + k)].row = first + k;
                devices[std::size_t(base + k)].irLength = known[std::size_t(first + k)].irLength;
            }
            break;
        }
    }
}

// Single rows: the narrowest match.
void nameBySingleRows(std::vector<Device>& devices, const std::vector<JtagKnownDevice>& known,
                      const PartGroups& groups) {
    const int rows = int(known.size());
    for (Device& device : devices) {
        if (!device.isId || device.row >= 0)
            continue;
        int best = -1;
        for (int r = 0; r < rows; ++r) {
            const JtagKnownDevice& row = known[std::size_t(r)];
            // Rows of a run of two or more are left to nameByParts. A length already known must
            // agree with the row's.
            if (!row.matches(device.id) || groups.size[std::size_t(r)] > 1 ||
                (device.irLength > 0 && row.irLength != device.irLength))
                continue;
            const std::uint32_t bestMask = best < 0 ? 0 : known[std::size_t(best)].mask;
            // A later row replaces the best one only if its mask holds all bits of the best mask
            // and more: 0x0FFFFFFF replaces 0x0FFF0000. With equal masks, or masks of which
            // neither contains the other, the earlier row stays.
            if (best < 0 || ((row.mask & bestMask) == bestMask && row.mask != bestMask))
                best = r;
            // A full mask cannot be narrowed further, so the search ends here.
            if (known[std::size_t(best)].mask == 0xFFFFFFFF)
                break;
        }
        if (best >= 0) {
            device.row = best;
            device.irLength = known[std::size_t(best)].irLength;
        }
    }
}

// The lengths still missing, from the total, the neighbours of the same part, or the geometry.
void completeIrLengths(std::vector<Device>& devices, const std::vector<JtagKnownDevice>& known, int totalIr,
                       const std::vector<int>& irLengths) {
    const int count = int(devices.size());
    const int rows = int(known.size());
    const auto unknown = [&] {
        // Counts the devices without a length, sums the known lengths and keeps the index of the
        // last one missing, which is the only one when the count is 1.
        int n = 0, sum = 0, last = -1;
        for (int d = 0; d < count; ++d) {
            if (devices[std::size_t(d)].irLength > 0)
                sum += devices[std::size_t(d)].irLength;
            else {
                ++n;
                last = d;
            }
        }
        return std::tuple<int, int, int>{n, sum, last};
    };
    auto [missing, sum, last] = unknown();
    // With one device the measured total is its length, and it replaces even a length taken from a
    // known row.
    if (count == 1) {
        devices[0].irLength = totalIr;
    } else if (missing == 1) {
        // With a total of 13 and known lengths 4 and 5, the remaining device gets 4.
        devices[std::size_t(last)].irLength = totalIr - sum;
    } else if (missing > 1) {
        for (int d = 0; d < count; ++d) {
            const int r = devices[std::size_t(d)].row;
            if (r < 0 || known[std::size_t(r)].part.empty())
                continue;
            const std::string& part = known[std::size_t(r)].part;
            // From a named device, chain and table are walked in step, first downwards and then
            // upwards, as long as the rows belong to the same part. Lengths already set are kept.
            for (int step : {-1, 1}) {
                for (int k = 1;; ++k) {
                    const int other = d + step * k;
                    const int otherRow = r + step * k;
                    if (other < 0 || other >= count || otherRow < 0 || otherRow >= rows ||
                        known[std::size_t(otherRow)].part != part)
                        break;
                    if (devices[std::size_t(other)].irLength <= 0)
                        devices[std::size_t(other)].irLength = known[std::size_t(otherRow)].irLength;
                }
            }
        }
        // The walk may have left a single gap, so the sums are taken again before the total is
        // used to fill it.
        std::tie(missing, sum, last) = unknown();
        if (sum != totalIr && missing == 1)
            devices[std::size_t(last)].irLength = totalIr - sum;
    }
    // The given lengths run from the TDI end while the devices run from the TDO end, hence the
    // reversed index: of three, device 0 takes entry 2. A list of another size is ignored.
    if (int(irLengths.size()) == count) {
        for (int d = 0; d < count; ++d) {
            if (devices[std::size_t(d)].irLength <= 0)
                devices[std::size_t(d)].irLength = irLengths[std::size_t(count - 1 - d)];
        }
    }
}

// The devices as records of the configuration, the device next to TDI first, each with its maker from
// the JEDEC table where its IDCODE names one; false when a record cannot be added.
bool storeDevices(IOrvJtagCfg* cfg, JtagCfgRecord* configuration, const std::vector<Device>& devices,
                  const std::vector<JtagKnownDevice>& known, int totalIr) {
    // The old device records go before the new ones are added, so a failure further down leaves an
    // incomplete list, not the former one.
    cfg->RemoveKey(configuration, "Device", -1);
    cfg->SetLong(configuration, "TotalIR", totalIr, 0);
    int named = 0;
    for (const Device& device : devices)
        named += device.row >= 0 ? 1 : 0;
    JtagCfgRecord* root = cfg->GetRoot();
    JtagCfgRecord* jedec = cfg->GetRecord(root, "JEDEC", 0);
    for (const Device& device : devices) {
        // Index 0 puts each record in front of those already added, which turns the scan order
        // round: device 0, next to TDO, ends up last.
        JtagCfgRecord* record = cfg->AddRecord(configuration, "Device", 0);
        if (!record)
            return false;
        cfg->SetLong(record, "IRLength", device.irLength, 0);
        cfg->SetLong(record, "IsID", device.isId ? 1 : 0, 0);
        cfg->SetHex(record, "ID", device.id, 0);
        cfg->SetLong(record, "IsStdBypass", device.stdBypass ? 1 : 0, 0);
        // Every record gets all of these keys, empty at first; a device without a known row keeps
        // the blanks for its name and family.
        for (const char* key : {"Name", "Family", "Model", "Part", "Description", "Manufacturer"})
            cfg->SetText(record, key, "", 0);
        if (device.row >= 0) {
            const JtagKnownDevice& row = known[std::size_t(device.row)];
            // The numbers count down while the records are added at the front: with three named
            // devices, the one nearest TDO gets 2 and the one nearest TDI gets 0, so they rise in
            // record order.
            cfg->SetText(record, "Name", nameOf(row.name, --named).c_str(), 0);
            cfg->SetText(record, "Family", row.family.c_str(), 0);
            cfg->SetText(record, "Model", row.model.c_str(), 0);
            cfg->SetText(record, "Part", row.part.c_str(), 0);
        }
        if (device.isId) {
            // Bits 8 to 11 of an IDCODE hold the JEDEC bank and bits 1 to 7 the code: 0x4BA00477
            // gives bank 4 and code 0x3B. The default of -1 keeps a maker without these keys from
            // matching.
            const int bank = int(device.id >> 8) & 0xF;
            const int code = int(device.id >> 1) & 0x7F;
            for (int i = 0; JtagCfgRecord* maker = cfg->GetRecord(jedec, "Manufacturer", i); ++i) {
                if (cfg->GetNumber(maker, "Bank", -1, 0) == bank &&
                    cfg->GetNumber(maker, "Code", -1, 0) == code) {
                    cfg->SetText(record, "Manufacturer", cfg->GetText(maker, "Name", "", 0), 0);
                    break;
                }
            }
        }
    }
    return true;
}

} // namespace

int OrvJtagUtil::analyse(IOrvJtagCfg* cfg, JtagCfgRecord* configuration, const std::vector<int>& irLengths) {
    JtagCfgRecord* scan = cfg && configuration ? cfg->GetRecord(configuration, "JTAGScan", 0) : nullptr;
    if (!cfg || !configuration) {
        error_ = "JTAG configuration not available.";
        return 0;
    }
    if (!scan) {
        error_ = "No JTAG scan left in the configuration database for analysis.";
        return 0;
    }
    Bits onReset, ir1, onBypass;
    if (const char* missing = readScans(cfg, scan, onReset, ir1, onBypass)) {
        error_ = missing;
        return 0;
    }
    std::vector<Device> devices = devicesOfScans(onReset, onBypass);
    const int count = int(devices.size());
    const int totalIr = int(ir1.size());
    // Every device has at least one instruction bit, so a smaller total means that the scans
    // contradict each other.
    if (totalIr < count) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The total IR length %d of the JTAG chain\n is smaller than the number of devices %d.",
                      totalIr, count);
        error_ = text;
        return 0;
    }
    // The order matters: runs of a part claim their devices first, single rows take what is left,
    // and lengths are completed last because they build on the rows found.
    const PartGroups groups = partGroups(devices_);
    nameByParts(devices, devices_, groups, totalIr);
    nameBySingleRows(devices, devices_, groups);
    completeIrLengths(devices, devices_, totalIr, irLengths);
    if (!storeDevices(cfg, configuration, devices, devices_, totalIr)) {
        error_ = "Cannot store the JTAG configuration.";
        return 0;
    }
    return count;
}

// ---- detection and verification

int OrvJtagUtil::DetectChain(IOrvJtag* jtag, JtagCfgRecord* configuration) {
    if (!jtag)
        return -1;
    // The result is ignored on purpose of the flow below: without known devices the chain is still
    // counted and its IDCODEs stored, only no names are found.
    addDatabaseDevices(jtag);
    char init[ORV_TEXT_BUFFER_SIZE] = {};
    std::vector<int> irLengths;
    if (jtag->ParamGetValue("JtagInit", init) && init[0]) {
        // The lengths of the present geometry are collected only for a chain with its own
        // initialisation; completeIrLengths turns to them last, for gaps that nothing else filled.
        for (int i = 0; i < jtag->GetDeviceCount(); ++i)
            irLengths.push_back(jtag->GetIRLength(i));
    }
    IOrvJtagCfg* cfg = nullptr;
    if (!capture(jtag, cfg, configuration))
        return 0;
    return analyse(cfg, configuration, irLengths);
}

int OrvJtagUtil::VerifyChain(IOrvJtag* jtag, JtagCfgRecord* configuration) {
    if (!jtag)
        return -1;
    addDatabaseDevices(jtag);
    IOrvJtagCfg* cfg = nullptr;
    // A successful capture has replaced the scan record but left the Device records alone; these
    // are the expectation that verify compares with the new scans.
    if (!capture(jtag, cfg, configuration))
        return 0;
    return verify(jtag, cfg, configuration);
}

int OrvJtagUtil::verify(IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* configuration) {
    JtagCfgRecord* scan = cfg->GetRecord(configuration, "JTAGScan", 0);
    Bits ir1, onBypass;
    if (!scan) {
        error_ = "No JTAG scan left in the configuration database for analysis.";
        return 0;
    }
    if (!parseRecord(cfg->GetText(scan, "DROnBypass", "", 0), onBypass)) {
        error_ = "Incomplete or unavailable JTAG scan data (DR scan).";
        return 0;
    }
    if (!parseRecord(cfg->GetText(scan, "IR1", "", 0), ir1)) {
        error_ = "Incomplete or unavailable JTAG scan data (IR scan).";
        return 0;
    }
    char text[200];
    std::string report = "Test results:\n\nNumber of devices--";
    const int expected = cfg->CountKeys(configuration, "Device");
    const int found = int(onBypass.size());
    std::snprintf(text, sizeof text, "%s (%d device%s expected, %d found).",
                  expected == found ? "success" : "failure", expected, expected > 1 ? "s" : "", found);
    report += text;
    // The result is the number of devices as long as every test passes. A failed test sets it to
    // 0, yet the report goes on where it can.
    int result = expected == found ? expected : 0;
    report += "\nJTAG IR length--";
    std::vector<int> lengths;
    int sum = 0;
    bool lengthsKnown = true;
    for (int d = 0; d < expected; ++d) {
        const int length = cfg->GetNumber(cfg->GetRecord(configuration, "Device", d), "IRLength", 0, 0);
        // Only the first bad length is reported, but the loop still collects all of them so that
        // the list matches the device count.
        if (length < 1 && lengthsKnown) {
            std::snprintf(text, sizeof text, "failure (device %d with IR length %d).", d, length);
            report += text;
            lengthsKnown = false;
            result = 0;
        }
        lengths.push_back(length);
        sum += length;
    }
    if (lengthsKnown) {
        const bool same = sum == int(ir1.size());
        std::snprintf(text, sizeof text, "%s (expected total IR length: %d, found: %d).",
                      same ? "success" : "failure", sum, int(ir1.size()));
        report += text;
        if (!same)
            result = 0;
    }
    // Devices are opened only when count and lengths agree, as the geometry set here from the
    // configuration must fit the real chain for the scans to reach the right device.
    if (result > 0) {
        if (jtag->JtagOpen()) {
            jtag->SetGeometry(expected, lengths.data());
            jtag->JtagClose();
        }
        for (int d = 0; d < expected; ++d) {
            IOrvJtagAcc* access = jtag->DeviceOpen(d);
            if (!access) {
                std::snprintf(text, sizeof text, "\nDevice %d is in use and cannot be tested.", d);
                report += text;
                result = 0;
                // The device was not opened, so the DeviceClose at the end of the loop is skipped.
                continue;
            }
            JtagCfgRecord* device = cfg->GetRecord(configuration, "Device", d);
            const std::string family = cfg->GetText(device, "Family", "", 0);
            const std::string model = cfg->GetText(device, "Model", "", 0);
            // armCheck overwrites error_ for each device; the report is kept in a local string and
            // its texts are appended there.
            if (startsWith(family, "ARM") && !armCheck(access, family)) {
                std::snprintf(text, sizeof text, "\nDevice %d (family is %s, model is %s) ", d,
                              family.empty() ? "not defined" : family.c_str(),
                              model.empty() ? "not defined" : model.c_str());
                report += text + (error_.empty() ? std::string(" is not recognized as ARM.") : error_);
                result = 0;
            }
            jtag->DeviceClose(d);
        }
    }
    // The report goes into error_ on success as well, so a text there does not by itself mean
    // failure.
    error_ = report;
    return result;
}

// ---- the ARM check

int OrvJtagUtil::CheckDevice(IOrvJtagAcc* access, const char* family, const char* model) {
    (void)model;
    if (!family)
        return 0;
    return startsWith(family, "ARM") && armCheck(access, family) ? 1 : 0;
}

bool OrvJtagUtil::armCheck(IOrvJtagAcc* access, const std::string& family) {
    // Cleared first, so that a text found afterwards belongs to this check; verify puts in its own
    // wording when there is none.
    error_.clear();
    if (!access)
        return false;
    unsigned char in[5] = {2}, out[5] = {};
    access->TransferIR(4, in, out);
    // An instruction scan returns what the register captured, not what was sent. JTAG fixes the
    // two lowest captured bits as 01; here all four must read 0001.
    if ((out[0] & 0xF) != 1) {
        error_ = "ARM IR register value differs from expected.";
        return false;
    }
    int width = 0;
    // The width is that of the data scan below. ARM10 and ARM11 pass on the instruction register
    // check alone, without the register test.
    if (startsWith(family, "ARM7"))
        width = 4;
    else if (startsWith(family, "ARM9"))
        width = 5;
    else if (startsWith(family, "ARM10") || startsWith(family, "ARM11"))
        return true;
    else {
        error_ = "Unknown ARM family " + family + ".";
        return false;
    }
    in[0] = 2;
    access->TransferDR(width, in, out);
    in[0] = 12;
    // Cleared so that a 1 left over from an earlier transfer cannot pass the test below.
    out[0] = 0;
    access->TransferIR(4, in, out);
    if ((out[0] & 0xF) != 1) {
        error_ = "ARM IR register value  differs from expected.";
        return false;
    }
    // EmbeddedICE registers through 38-bit scans: data, register number, write bit.
    const auto write = [&](int reg, std::uint32_t value) {
        // The data takes bits 0 to 31, the register number starts at bit 32 and the write bit is
        // 37: for register 19 the fifth byte is 0x13 | 0x20 = 0x33.
        const std::uint64_t scan = value | std::uint64_t(reg) << 32 | std::uint64_t(1) << 37;
        unsigned char bytes[5];
        for (int i = 0; i < 5; ++i)
            bytes[i] = static_cast<unsigned char>(scan >> (8 * i));
        access->WriteDR(38, bytes);
    };
    const auto read = [&](int reg) {
        // Reading takes two scans: the first names the register with the write bit clear, the
        // second shifts its value out while zeros go in.
        unsigned char bytes[5] = {0, 0, 0, 0, static_cast<unsigned char>(reg)};
        access->WriteDR(38, bytes);
        unsigned char zeros[5] = {}, value[5] = {};
        access->TransferDR(38, zeros, value);
        return std::uint32_t(value[0]) | std::uint32_t(value[1]) << 8 | std::uint32_t(value[2]) << 16 |
               std::uint32_t(value[3]) << 24;
    };
    const std::uint32_t rounds[2][2] = {{0xFFFFFFFF, 0x12345678}, {0xCC55AA33, 0x44332211}};
    // Both registers are written before either is read, so a chain that merely echoes the last
    // value fails. The second round uses other values, so registers stuck at the first pair fail
    // too.
    for (const auto& round : rounds) {
        write(19, round[0]);
        write(18, round[1]);
        if (read(19) != round[0]) {
            error_ = "ARM watchpoint address mask register value differs from expected.";
            return false;
        }
        if (read(18) != round[1]) {
            error_ = "ARM watchpoint address value register value differs from expected.";
            return false;
        }
    }
    return true;
}
