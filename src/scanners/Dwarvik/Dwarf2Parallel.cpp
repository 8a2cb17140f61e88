// The compilation units of a DWARF 2 file scanned side by side. Each unit is scanned on a worker thread
// into a text of its own with its own record numbers; the thread that called takes the texts over into
// the output strictly in unit order, shifting the numbers, so that the output is the same bytes as a
// scan of one unit after another. What a unit takes from the units before it (the module it continues,
// the compiler the first producer names) is worked out before the units start, from their first entries.

#include "CodeAttrMap.h"
#include "CompilerId.h"
#include "Dwarf2Forms.h"
#include "Dwarf2Names.h"
#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "NameMap.h"
#include "OxfUnitOutput.h"
#include "OxfWriter.h"
#include "UnitContext.h"

#include "KivDb/KivDbParallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

bool readable(const CompUnitHeader& h) {
    return h.version >= 2 && h.version <= 4;
}

// The processors this process may run on (a taskset or a container narrows them).
int processorsForProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

// Units are read side by side only from this much debugging information on. Below it, one unit after
// another is as fast, as the converter's reading of the text sets the pace; while every unit in flight
// holds its text, more than a small program's database can spare: at 4 generated units (2.2 MiB) side
// by side took 52 MB at the peak against 25 MB, four times the database against twice, and was no
// faster. From about 16 units (9 MiB) on the scan sets the pace, and side by side saves a fifth of the
// time within twice the database. DWARVIK_SIDE_BY_SIDE_FROM (bytes) moves the limit: the tests read
// small programs both ways.
constexpr uint64_t SideBySideFrom = uint64_t(8) << 20;
// Each worker may run a unit ahead of the one being written from this much on: those texts cost some
// 30 MB, which a database under 80 MB cannot spare (at 15 units, 8.3 MiB, the peak reached 2.3 times
// the database), and they save a twelfth of the time at 24 units. Below it one unit in all runs ahead.
constexpr uint64_t AheadEachFrom = uint64_t(12) << 20;

uint64_t sideBySideFrom() {
    const char* moved = std::getenv("DWARVIK_SIDE_BY_SIDE_FROM");
    if (!moved || !*moved)
        return SideBySideFrom;
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(moved, &end, 10);
    return *end == '\0' ? bytes : SideBySideFrom;
}

// More scanners than this only wait for the converter's reading of the text beside them, and every
// thread on a core of its own makes each of the others slower: at 64 units on fifteen cores three took
// 1.44 s of wall time and 6.3 s of processor time, four 1.49 and 6.7 s, seven as long with more still.
constexpr int MostScanners = 3;

// A reference into another unit (DW_FORM_ref_addr, or a form the entry itself names) lets a unit read
// entries that another unit's scan reads as well: its units are then read in order.
bool unitsMayReferToOthers(int count) {
    const DebugSections& d = dwarvik().sections;
    if (d.abbrevOffset == 0)
        return false;
    const uint8_t* sectionEnd = ImageStart() + d.abbrevOffset + d.abbrevSize;
    std::unordered_set<uint32_t> tables;
    for (int i = 0; i < count; ++i) {
        const CompUnitHeader& h = UnitHeader2(i);
        if (!readable(h) || h.abbrevOffset >= d.abbrevSize || !tables.insert(h.abbrevOffset).second)
            continue;
        const uint8_t* p = ImageStart() + d.abbrevOffset + h.abbrevOffset;
        while (p < sectionEnd) {
            uint32_t n = 0;
            uint32_t code = DecodeUleb128(p, &n);
            p += n;
            if (code == 0)
                break;
            DecodeUleb128(p, &n); // the tag
            p += n + 1;           // and the children flag
            uint32_t name = 0, form = 0;
            while (p < sectionEnd && NextAttributeSpec2(p, name, form))
                if (form == DW_FORM_ref_addr || form == DW_FORM_indirect)
                    return true;
        }
    }
    return false;
}

// The entries of one unit walked as its scan reads them: where each starts, and the references the
// scan follows.
struct UnitWalk {
    const uint8_t* unitStart;
    const uint8_t* unitEnd;
    std::vector<char>& entryAt;
    std::vector<uint32_t> references;

    // False when a child walk would go on past the unit's end.
    bool walk() {
        const uint8_t* p = unitStart + 11;
        int depth = 0;
        for (;;) {
            if (p >= unitEnd || !InImage(p, 1))
                return depth < 2;
            const uint8_t* entry = p;
            uint32_t n = 0;
            uint32_t code = DecodeUleb128(p, &n);
            p += n;
            if (code == 0) {
                if (--depth <= 0)
                    return true;
                continue;
            }
            AbbrevDecl decl;
            if (!FindUnitAbbrev(code, decl))
                return true;
            entryAt[static_cast<size_t>(entry - unitStart)] = 1;
            if (!readAttributes(decl, p))
                return true;
            if (decl.children)
                ++depth;
            if (depth == 0)
                return true;
        }
    }

    // The entry's attributes passed over, the references among them kept; false where the scan would
    // stop reading the unit.
    bool readAttributes(const AbbrevDecl& decl, const uint8_t*& p) {
        enum : uint32_t {
            DW_AT_sibling = 0x01,
            DW_AT_abstract_origin = 0x31,
            DW_AT_specification = 0x47,
            DW_AT_type = 0x49,
        };
        const uint8_t* attrSpec = decl.attrSpecs;
        uint32_t name = 0, form = 0;
        while (NextAttributeSpec2(attrSpec, name, form)) {
            if (!IsKnownForm2(form) || form == DW_FORM_indirect)
                return false;
            // A sibling is only compared with where the walk got to, never followed.
            const bool followed =
                ((form >= DW_FORM_ref1 && form <= DW_FORM_ref_udata) && name != DW_AT_sibling) ||
                (name == DW_AT_type || name == DW_AT_abstract_origin || name == DW_AT_specification);
            if (followed) {
                uint32_t size = 0;
                references.push_back(GetReference2(form, p, &size));
            }
            p += ScanUnexpectedAttribute(form, p);
        }
        return true;
    }
};

// Whether a unit's scan stays inside the unit: its entry tree closes before the unit ends, and every
// reference the scan follows (a type, an abstract origin, a specification) names an entry of the unit.
// A scan that leaves its unit finds there what the units before it left in the type map, or leaves
// something for the units behind it: the units are then read in order. The walk stops where the scan
// would stop reading the unit (a missing declaration, a form DWARF 2 does not know).
bool staysInside(int index, std::vector<char>& entryAt) {
    const CompUnitHeader& h = UnitHeader2(index);
    if (!readable(h))
        return true;
    MakeCompUnitCurrent(index);
    const uint8_t* unitStart = InfoStart() + h.start;
    const size_t length = static_cast<size_t>(h.unitLength) + 4;
    const uint8_t* unitEnd = unitStart + length;
    entryAt.assign(length, 0);
    UnitWalk unit{unitStart, unitEnd, entryAt, {}};
    if (!unit.walk())
        return false;
    for (uint32_t reference : unit.references)
        if (reference >= length || !entryAt[reference])
            return false;
    return true;
}

// Checks every unit on the workers; true when each stays inside.
bool unitsStayInside(int count, int workers) {
    std::atomic<int> next = 0;
    std::atomic<bool> inside = true;
    auto check = [&] {
        UnitContext scratch;
        std::vector<char> entryAt; // kept from unit to unit: fresh memory costs a fault a page
        SetParallelUnit(&scratch);
        BeginOxfUnit(scratch.output, 0);
        for (int index = next++; index < count && inside; index = next++)
            if (!staysInside(index, entryAt))
                inside = false;
        EndOxfUnit();
        SetParallelUnit(nullptr);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < workers && kivDbStartThread(threads, check); ++i) {
    }
    // Where the system gives no thread, the units are checked here.
    if (threads.empty())
        check();
    for (std::thread& thread : threads)
        thread.join();
    return inside;
}

// What a unit takes from the units before it.
struct UnitPlan {
    bool havePrevious = false;
    std::string previousName;
    uint32_t previousLow = 0, previousHigh = 0;
    int nextModule = 0;
    bool writesCompiler = false;
};

struct RunPlan {
    std::vector<UnitPlan> units; // the units to scan; the serial run reads none behind them
    bool identifies = false;     // a unit's producer names the compiler
    CompilerIdentity identity;
    UnitPlan after; // the previous unit as the next file finds it
};

// The previous unit as the serial scan of the files before left it.
UnitPlan previousOfSerialScan() {
    const UnitScanState& serial = CurrentUnit().unit;
    UnitPlan previous;
    previous.havePrevious = serial.havePrevious;
    previous.previousName = serial.previousName;
    previous.previousLow = serial.previousLow;
    previous.previousHigh = serial.previousHigh;
    previous.nextModule = LastOxfModuleIndex() + 1;
    return previous;
}

// The units' first entries are read into a scratch unit for as long as this lives.
struct ScratchScope {
    explicit ScratchScope(UnitContext& unit) { SetParallelUnit(&unit); }
    ~ScratchScope() {
        EndOxfUnit();
        SetParallelUnit(nullptr);
    }
};

// The first entry of every unit, read as the scan reads it (into a text that is thrown away): false when
// the units cannot be scanned apart.
bool planUnits(int count, uint32_t sectionSize, RunPlan& plan) {
    UnitPlan previous = previousOfSerialScan();
    bool identified = dwarvik().compilerIdentified;
    bool scannedUnnamed = false; // a unit scanned before the compiler was named
    auto scratch = std::make_unique<UnitContext>();
    ScratchScope scope(*scratch);
    const uint8_t* infoStart = InfoStart();
    for (int i = 0; i < count; ++i) {
        plan.units.push_back(previous);
        plan.units.back().writesCompiler = false;
        const CompUnitHeader& h = UnitHeader2(i);
        if (!readable(h))
            continue;
        scratch->beginUnit();
        BeginOxfUnit(scratch->output, 0);
        MakeCompUnitCurrent(i);
        uint32_t n = 0;
        const uint8_t* p = infoStart + h.start + 11;
        uint32_t code = DecodeUleb128(p, &n);
        if (code == 0) {
            if (p + n >= infoStart + sectionSize)
                break;
            continue;
        }
        AbbrevDecl decl;
        if (!FindUnitAbbrev(code, decl))
            return false;
        if (decl.tag != dw2::TAG_compile_unit && decl.tag != dw2::TAG_partial_unit)
            continue;
        ModuleAttributes2 a;
        const uint8_t* data = p + n;
        ReadModuleAttributes2(decl, data, a);
        if (a.producer && !identified) {
            identified = true;
            plan.identifies = true;
            plan.identity = IdentifyCompilerText(a.producer);
            plan.units.back().writesCompiler = plan.identity.writesAttrib;
        }
        if (scratch->unit.unknownForm || PlacedByPartialLink2(a))
            continue;
        if (!identified)
            scannedUnnamed = true;
        bool continues = a.high == 0 && previous.havePrevious && a.name == previous.previousName;
        if (!continues) {
            previous.previousLow = a.low;
            previous.previousHigh = a.high;
            ++previous.nextModule;
        }
        previous.previousName = a.name;
        previous.havePrevious = true;
    }
    plan.after = previous;
    // A unit scanned before a later one names the compiler reads the compiler as unknown; GHS functions
    // hand their frame values on to the functions after them, across units.
    if (plan.identifies && scannedUnnamed)
        return false;
    int kind = plan.identifies ? plan.identity.kind : dwarvik().compilerKind;
    return kind != kCompilerGhs;
}

// A unit in flight: its scan and where it lands in the output.
struct Slot {
    UnitContext unit;
    OxfUnitPlace place;
};

// What has become of a unit.
enum class Stage { Waiting, Scanned, Placed, Formatted };

// The unit's text written, and the rest of its part taken over into the run's state.
void takeOver(Slot& slot) {
    WriteOxfUnitText(slot.unit.output.text);
    UnitContext& unit = slot.unit;
    DwarvikState& s = dwarvik();
    s.warnings += unit.warnings;
    s.notes += unit.notes;
    s.unitsSeen += unit.unitsSeen;
    s.unitsSkipped += unit.unitsSkipped;
    s.unitsDamaged += unit.unitsDamaged;
    if (!unit.console.empty())
        std::fputs(unit.console.c_str(), stdout);
    if (NameMap* names = CurrentNameMap())
        names->absorb(unit.names);
    AppendCodeAttrs(unit.codeAttrs);
    if (unit.lineProgram)
        s.image.release(unit.lineProgram, unit.lineProgramSize);
    HandBackUnitLocations(unit);
}

// How many workers scan the units side by side; none where the units are read one after another.
int workersFor(int count, uint32_t sectionSize) {
    const DwarvikState& s = dwarvik();
    // The trace comments of a test level follow the scan as it goes.
    if (s.testLevel != 0 || s.attributeCheck || s.layoutCheck || count < 2 || sectionSize < sideBySideFrom())
        return 0;
    // The text goes on through the converter's reading, whose one thread fills the database: scanners
    // beyond half the cores only wait for it, and their fresh memory costs system time (at 48 units on
    // eight cores, four scan as fast as eight with a quarter less system time and less memory).
    const int processors = processorsForProcess();
    int workers = std::min({std::max(2, processors / 2), MostScanners, count});
    if (processors < 2 || workers < 2 || unitsMayReferToOthers(count))
        return 0;
    return workers;
}

// The planned units scanned by the workers and written by the thread that called. Units in flight are
// bounded: each holds its text until it is written. The workers scan units and put the texts of placed
// units into the output's form, that first; the thread that called places the units and writes their
// texts, each in unit order.
class SideBySideScan {
public:
    SideBySideScan(const RunPlan& plan, int workers, uint32_t sectionSize)
        : plan_(plan), workers_(workers), sectionSize_(sectionSize),
          slotCount_(workers + (sectionSize >= AheadEachFrom ? workers : 1)),
          units_(static_cast<int>(plan.units.size())), stages_(static_cast<size_t>(units_), Stage::Waiting),
          state_(dwarvik()), infoStart_(InfoStart()), read_(infoStart_) {
        for (int i = 0; i < slotCount_; ++i)
            slots_.push_back(std::make_unique<Slot>());
    }

    // Scans every unit; what a thread could not do is thrown here once the others have stopped.
    void run() {
        std::vector<std::thread> threads;
        for (int i = 0; i < workers_ && kivDbStartThread(threads, [this] { work(); }); ++i) {
        }
        if (threads.empty())
            runAlone();
        writeInOrder();
        for (std::thread& thread : threads)
            thread.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    Slot& slotOf(int index) { return *slots_[static_cast<size_t>(index % slotCount_)]; }

    void scan(int index) {
        UnitContext& unit = slotOf(index).unit;
        const UnitPlan& p = plan_.units[static_cast<size_t>(index)];
        unit.beginUnit();
        unit.unit.havePrevious = p.havePrevious;
        unit.unit.previousName = p.previousName;
        unit.unit.previousLow = p.previousLow;
        unit.unit.previousHigh = p.previousHigh;
        unit.writesCompiler = p.writesCompiler;
        unit.compilerAttrib = plan_.identity.attribValue;
        SetParallelUnit(&unit);
        BeginOxfUnit(unit.output, p.nextModule);
        ScanUnit2(index, sectionSize_);
        EndOxfUnit();
        SetParallelUnit(nullptr);
    }

    // Puts a scanned unit's text in its place in the output.
    void place(int index) {
        // What lies before the unit is read by none in flight.
        const CompUnitHeader& h = UnitHeader2(index);
        if (infoStart_ + h.start > read_)
            read_ = state_.image.release(read_, static_cast<size_t>(infoStart_ + h.start - read_));
        Slot& slot = slotOf(index);
        PlaceOxfUnit(slot.unit.output, slot.place);
    }

    // What a thread could not do (memory it was not given) ends the scan of every unit: the thread that
    // called rethrows it once the others have stopped.
    void fail() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        changed_.notify_all();
    }

    // A worker's next unit to format or scan, waited for; false when the worker has no more to do.
    bool nextTask(int& index, bool& format) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            return failure_ || !toFormat_.empty() ||
                   (nextScan_ < units_ && nextScan_ < written_ + slotCount_) ||
                   (nextScan_ >= units_ && formatsTaken_ >= units_);
        });
        if (failure_)
            return false;
        if (!toFormat_.empty()) {
            index = toFormat_.front();
            toFormat_.pop_front();
            ++formatsTaken_;
            format = true;
        } else if (nextScan_ < units_ && nextScan_ < written_ + slotCount_) {
            index = nextScan_++;
        } else {
            return false;
        }
        return true;
    }

    void work() {
        for (;;) {
            int index = 0;
            bool format = false;
            if (!nextTask(index, format))
                return;
            try {
                if (format) {
                    Slot& slot = slotOf(index);
                    FormatOxfUnit(slot.unit.output, slot.place);
                } else {
                    scan(index);
                }
            } catch (...) {
                fail();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stages_[static_cast<size_t>(index)] = format ? Stage::Formatted : Stage::Scanned;
            }
            changed_.notify_all();
        }
    }

    // Where the system gives no thread, this one takes each unit through every stage in turn.
    void runAlone() {
        for (; written_ < units_; ++written_) {
            scan(written_);
            place(written_);
            Slot& slot = slotOf(written_);
            FormatOxfUnit(slot.unit.output, slot.place);
            takeOver(slot);
        }
    }

    // The unit written next, or placed next, as soon as the workers have brought it that far.
    void writeInOrder() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (written_ < units_) {
            changed_.wait(lock, [&] {
                return failure_ ||
                       (written_ < placed_ && stages_[static_cast<size_t>(written_)] == Stage::Formatted) ||
                       (placed_ < units_ && stages_[static_cast<size_t>(placed_)] == Stage::Scanned);
            });
            if (failure_)
                break;
            const bool take =
                written_ < placed_ && stages_[static_cast<size_t>(written_)] == Stage::Formatted;
            const int index = take ? written_ : placed_;
            lock.unlock();
            try {
                writeOrPlace(take, index);
            } catch (...) {
                fail();
                lock.lock();
                break;
            }
            lock.lock();
            if (take) {
                ++written_;
            } else {
                stages_[static_cast<size_t>(index)] = Stage::Placed;
                toFormat_.push_back(index);
                ++placed_;
            }
            changed_.notify_all();
        }
        lock.unlock();
    }

    void writeOrPlace(bool take, int index) {
        if (take) {
            takeOver(slotOf(index));
            // A slot no later unit comes to gives its memory back now: the end of the scan is when the
            // converter's tables are largest.
            if (index + slotCount_ >= units_)
                slots_[static_cast<size_t>(index % slotCount_)].reset();
        } else {
            place(index);
        }
    }

    const RunPlan& plan_;
    const int workers_;
    const uint32_t sectionSize_;
    const int slotCount_;
    std::vector<std::unique_ptr<Slot>> slots_;
    const int units_;
    std::vector<Stage> stages_;
    std::deque<int> toFormat_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int nextScan_ = 0, formatsTaken_ = 0, placed_ = 0, written_ = 0;
    DwarvikState& state_;
    const uint8_t* infoStart_;
    const uint8_t* read_;
    std::exception_ptr failure_;
};

// The previous unit as the serial scan of the next file finds it.
void handOnPrevious(const RunPlan& plan) {
    const int units = static_cast<int>(plan.units.size());
    UnitScanState& serial = CurrentUnit().unit;
    serial.havePrevious = plan.after.havePrevious;
    serial.previousName = plan.after.previousName;
    serial.previousLow = plan.after.previousLow;
    serial.previousHigh = plan.after.previousHigh;
    if (units > 0)
        MakeCompUnitCurrent(units - 1);
}

} // namespace

bool ScanUnitsInParallel2(int count, uint32_t sectionSize) {
    const int workers = workersFor(count, sectionSize);
    if (workers == 0)
        return false;
    RunPlan plan;
    if (!planUnits(count, sectionSize, plan) ||
        !unitsStayInside(static_cast<int>(plan.units.size()), workers))
        return false;
    if (plan.identifies)
        ApplyCompilerIdentity(plan.identity, false);
    SideBySideScan(plan, workers, sectionSize).run();
    handOnPrevious(plan);
    return true;
}
