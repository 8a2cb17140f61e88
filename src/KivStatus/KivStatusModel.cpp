/*
 * Fills rows of cells from CPU registers and target memory and writes changed cells back. A
 * refresh first reads the rows that own a value and then cuts the field rows out of their parents'
 * values. An edit or flag click goes the opposite way: the number is merged into the owning row,
 * written when it differs, and followed by a run-state step. That step chooses the picture and
 * reads no cells itself. Rows point at each other, so they are rebuilt together.
 */
#include "KivStatus/KivStatusModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "KivDataSrc/CpuAddress.h"
#include "KivFormat/KivFormat.h"
#include "interfaces/IOrvEmu.h"
#include "platform/MessageSink.h"

namespace {

// The running animation: the two RUN balls in turn.
constexpr KivStatusModel::Picture runAnimation[] = {KivStatusModel::RunBallDark, KivStatusModel::RunBall};

// Controls of the CPU layer and its features.
constexpr std::int32_t controlStatusValid = KivLoCpu::STATUS_AVAILABLE;
constexpr std::int32_t controlVioPending = KivLoCpu::VIO_PENDING;
constexpr std::int32_t featureSensesPower = KivLoCpu::FEATURE_CPU_POWER;

// Gives the shift that brings a masked field down to bit 0: 0x0C00 gives 10. An empty mask gives 0
// instead of looping forever.
int lowestBit(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

CpuAddress memoryAddress(const StatusCellDef& def) {
    return {def.address, CPU_ADDR_LINEAR, static_cast<std::uint16_t>(def.space)};
}

// The units of the cell's data source that hold its bits, and their size in bytes; no units when no data
// source serves it.
struct MemoryUnits {
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
};

MemoryUnits memoryUnits(CpuAddressUniverse& universe, const StatusCellDef& def) {
    KivGate<KivDataSrc>* source =
        universe.getDataSrc(memoryAddress(def), static_cast<std::uint32_t>(def.space));
    if (source == nullptr)
        return {};
    KivKey<KivDataSrc> data(*source);
    const std::uint32_t unitSize = data ? data->getElementSize() : 0;
    // The cell's buffer holds 64 bytes, and its value 32 bits.
    if (unitSize == 0 || unitSize > 8)
        return {};
    // Rounds up to whole units: 12 bits in one-byte units need (12 + 7) / 8 = 2, and 16 bits in
    // four-byte units need 1.
    return {(static_cast<std::uint32_t>(def.bits) + unitSize * 8 - 1) / (unitSize * 8), unitSize};
}

} // namespace

// Indexed by Picture, so the order must follow that enum: Stop, slot 4, is 119.
const int KivStatusModel::pictureResources[13] = {116, 122, 125, 128, 119, 142, 187,
                                                  196, 193, 191, 336, 346, 347};

void KivStatusModel::Host::message(const std::string& text, const std::string& caption) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = platform::MessageIcon::Error;
    platform::showMessage(request);
}

// The bit count chooses the parts: above 1 an edit, 1 a flag, 0 a bare label, below 0 a push
// button. A key that starts with a dot hides the edit's label or the flag's caption.
KivStatusRegister::KivStatusRegister(const StatusCellDef& definition) : def(&definition) {
    const bool dotted = !definition.key.empty() && definition.key[0] == '.';
    if (definition.bits > 1) {
        hasEdit = true;
        hasLabel = !dotted;
        labelText = definition.label + ": ";
    } else if (definition.bits == 1) {
        hasFlag = true;
        flagCaption = dotted ? std::string() : definition.key;
    } else if (definition.bits == 0) {
        hasLabel = true;
        labelText = definition.label;
    } else {
        hasButton = true;
    }
}

std::string statusFormat(std::uint32_t value, int bits) {
    KivFormat format(std::clamp(bits, 1, 32), KivFormat::Hexadecimal);
    char text[48] = {};
    format.format(text, &value);
    return text;
}

std::optional<std::uint32_t> statusScan(const std::string& text, int bits) {
    std::size_t first = 0;
    while (first < text.size() && text[first] == ' ')
        ++first;
    std::size_t last = text.size();
    while (last > first && text[last - 1] == ' ')
        --last;
    const std::string trimmed = text.substr(first, last - first);
    // Only hexadecimal digits, after an optional "0x": the format's scan would take what it can of
    // anything else and leave the rest, and the register would get a value the user never typed.
    std::size_t digits =
        trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X') ? 2 : 0;
    // Only a blank text ends here. A lone "0x" is too short to count as a prefix and fails on its
    // 'x' below.
    if (digits == trimmed.size())
        return std::nullopt;
    for (; digits < trimmed.size(); ++digits)
        if (std::isxdigit(static_cast<unsigned char>(trimmed[digits])) == 0)
            return std::nullopt;
    KivFormat format(std::clamp(bits, 1, 32), KivFormat::Hexadecimal);
    std::uint32_t value = 0;
    const int used = format.scan(trimmed.c_str(), &value);
    if (used <= 0)
        return std::nullopt;
    // Extra high bits are dropped, so 0x1FF for 8 bits becomes 0xFF. The test is needed because a
    // shift by 32 is undefined.
    if (bits < 32)
        value &= (1u << bits) - 1;
    return value;
}

KivStatusModel::KivStatusModel(Host* host) : host_(host) {}

KivStatusModel::~KivStatusModel() {
    cpuGate.disconnect();
    stateGate.disconnect();
    addrUnivGate.disconnect();
    targetGate.disconnect();
    evalGate.disconnect();
}

void KivStatusModel::buildRows(const std::vector<StatusCellDef>& definitions) {
    // Destroys the old rows, so pointers obtained from row() end here. A control id follows from a
    // row's place among the definitions that have a key, not from its place in the table.
    rows_.clear();
    for (const StatusCellDef& definition : definitions)
        if (!definition.key.empty())
            rows_.push_back(std::make_unique<KivStatusRegister>(definition));
    // A second pass, since a parent may stand after its fields in the table. Each row is allocated
    // on its own, so the pointers hold however the vector grows. A field whose parent name has no
    // match shows as unreadable.
    for (auto& row : rows_) {
        if (!row->def->parentName)
            continue;
        for (auto& other : rows_)
            if (::strcasecmp(other->def->key.c_str(), row->def->parentName->c_str()) == 0) {
                row->parent = other.get();
                break;
            }
    }
}

KivStatusRegister* KivStatusModel::rowOf(int id) {
    if (id < firstCellId || id > lastCellId)
        return nullptr;
    return row(static_cast<std::size_t>(id - firstCellId));
}

// A parent of 0x0C34 and a mask of 0x0F00 give 0xC. Without a parent the result is 0.
std::uint32_t KivStatusModel::fieldValue(const KivStatusRegister& row) {
    const std::uint32_t source = row.parent != nullptr ? row.parent->value : 0;
    return (source & row.def->mask) >> lowestBit(row.def->mask);
}

void KivStatusModel::readRow(KivLoCpu& cpu, KivStatusRegister& row) {
    const StatusCellDef& def = *row.def;
    // A negative space marks a CPU register. A failed register read keeps the old value, whereas a
    // memory cell is cleared first and stays 0 when its read fails.
    if (def.space < 0) {
        std::uint32_t value = 0;
        if (cpu.getRegister(def.address, value))
            row.value = value;
        return;
    }
    row.value = 0;
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    const MemoryUnits units = universe ? memoryUnits(*universe, def) : MemoryUnits{};
    if (units.count == 0)
        return;
    const CpuAddress address = memoryAddress(def);
    std::uint8_t buffer[64] = {};
    // A device register is read in one access as wide as itself, where the memory allows one; the
    // flags of a data source's read are that width.
    const std::uint32_t width = units.count * units.bytes;
    if (!kivDataSrcSucceeded(universe->readData(address, units.count, buffer,
                                                width == 1 || width == 2 || width == 4 ? width : 0, false)))
        return;
    // The value holds 32 bits, however wide the units that carry them.
    std::uint32_t value = 0;
    // Bytes that were not read are still 0 from the buffer's start value. The copy uses host
    // order: 34 12 is 0x1234 on a little-endian machine.
    std::memcpy(&value, buffer, sizeof value);
    row.value = value;
}

void KivStatusModel::showValue(KivStatusRegister& row, std::uint32_t value, bool readable) {
    if (row.hasEdit) {
        const std::string text = statusFormat(value, row.def->bits);
        // The old text must be compared before it is replaced below. On the first refresh there is
        // nothing to compare with, so readable cells stay black.
        const std::uint32_t colour = !readable ? statusGrey
                                     : text.substr(0, 39) != row.editText.substr(0, 39) && !firstRefresh_
                                         ? statusRed
                                         : statusBlack;
        // Unreadable values keep their last text.
        if (readable)
            row.editText = text;
        row.editColour = colour;
    }
    if (row.hasFlag && readable)
        row.checked = (value & 1u) != 0;
}

void KivStatusModel::refresh() {
    {
        KivKey<KivLoCpu> cpu(cpuGate);
        // Cells are read only while the CPU is stopped; otherwise the edits go grey and keep their
        // last text.
        const bool readable = cpu && cpu->control(controlStatusValid, 0, 0, 0, 0) != 0 && !cpu->isRunning();
        for (auto& row : rows_) {
            if (row->def->bits < 1 || row->parent != nullptr || row->def->parentName)
                continue;
            row->readable = readable;
            if (readable)
                readRow(*cpu, *row);
            showValue(*row, row->value, readable);
        }
        // Fields come second because their parent's value and readable state must be from this
        // refresh, wherever the parent stands in the table.
        for (auto& row : rows_)
            if (row->def->parentName && row->def->bits >= 1)
                showValue(*row, fieldValue(*row), row->parent != nullptr && row->parent->readable);
    }
    for (auto& row : rows_) {
        if (!row->hasButton)
            continue;
        // The button stays enabled unless the emulator answers with a value starting with '0'; no
        // target or no answer leaves it on.
        bool enabled = true;
        KivKey<KivTargetOrvEmu> target(targetGate);
        if (IOrvEmu* emu = target ? target->getOrvEmu() : nullptr) {
            char value[ORV_TEXT_BUFFER_SIZE] = {};
            if (emu->ParamGetValue("SyncPipelineState", value) != 0 && value[0] == '0')
                enabled = false;
        }
        row->buttonEnabled = enabled;
    }
    firstRefresh_ = false;
    if (host_ != nullptr)
        host_->cellsChanged();
}

// Takes the row that owns the value, with a field's bits already merged in. A memory cell is
// written in whole units, and it too needs the CPU key.
void KivStatusModel::writeRegister(KivStatusRegister& reg) {
    const StatusCellDef& def = *reg.def;
    KivKey<KivLoCpu> cpu(cpuGate);
    if (!cpu)
        return;
    if (def.space < 0) {
        cpu->setRegister(def.address, reg.value);
        return;
    }
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    const MemoryUnits units = universe ? memoryUnits(*universe, def) : MemoryUnits{};
    if (units.count == 0)
        return;
    const CpuAddress address = memoryAddress(def);
    std::uint8_t buffer[64] = {};
    std::memcpy(buffer, &reg.value, sizeof reg.value);
    universe->writeData(address, units.count, buffer, 0);
}

void KivStatusModel::writeNumber(KivStatusRegister& row, std::uint32_t number) {
    KivStatusRegister* reg = &row;
    std::uint32_t newValue = number;
    if (row.def->parentName) {
        // A field without a parent row has no register to write.
        if (row.parent == nullptr)
            return;
        reg = row.parent;
        const std::uint32_t mask = row.def->mask;
        // Replaces just the field's bits: 0x1234 with mask 0x00F0 and number 0xA becomes 0x12A4.
        // The other bits come from the stored value, and number bits outside the field are cut
        // off.
        newValue = (reg->value & ~mask) | ((number << lowestBit(mask)) & mask);
    }
    if (newValue == reg->value)
        return;
    reg->value = newValue;
    writeRegister(*reg);
    // Checks the run state after the write; id 2 does not advance a running animation.
    statusStep(2);
}

void KivStatusModel::editCommitted(int id, const std::string& text) {
    KivStatusRegister* row = rowOf(id);
    if (row == nullptr || !row->hasEdit)
        return;
    const std::optional<std::uint32_t> number = statusScan(text, row->def->bits);
    const std::uint32_t shown = row->def->parentName ? fieldValue(*row) : row->value;
    // Typed text is brought into the cell's format, and unreadable text falls back to the current
    // value. The host is told before the write, so the edit is corrected even if nothing is
    // written.
    row->editText = statusFormat(number.value_or(shown), row->def->bits);
    if (host_ != nullptr)
        host_->cellsChanged();
    if (number)
        writeNumber(*row, *number);
}

void KivStatusModel::cellClicked(int id, bool checked) {
    KivStatusRegister* row = rowOf(id);
    if (row == nullptr)
        return;
    if (row->hasFlag) {
        row->checked = checked;
        writeNumber(*row, checked ? 1u : 0u);
    } else if (row->hasButton) {
        KivKey<KivTargetOrvEmu> target(targetGate);
        if (target)
            target->termPuts("PC=PC");
    }
}

std::string KivStatusModel::expressionTitle(int id) const {
    const auto* self = const_cast<KivStatusModel*>(this);
    const KivStatusRegister* row = const_cast<KivStatusModel*>(self)->rowOf(id);
    return "Enter new " + (row != nullptr ? row->def->label : std::string()) +
           " register value (any expression)";
}

std::string KivStatusModel::expressionInitialText(int id) const {
    const KivStatusRegister* row = const_cast<KivStatusModel*>(this)->rowOf(id);
    return "0x" + (row != nullptr ? row->editText : std::string());
}

void KivStatusModel::expressionEntered(int id, const std::string& text) {
    KivStatusRegister* row = rowOf(id);
    // Confirming the initial text unchanged is not an entry, so it is not evaluated.
    if (row == nullptr || !row->hasEdit || text == expressionInitialText(id))
        return;
    std::uint32_t value = 0;
    bool evaluated = false;
    {
        // The evaluator's key is released before a message box can open.
        KivKey<KivEval> eval(evalGate);
        evaluated = eval && eval->evaluate(text.c_str(), value) == 0;
    }
    if (!evaluated) {
        if (host_ != nullptr)
            host_->message("Error!", "Could not evaluate expression!");
        return;
    }
    // Refuses what statusScan would cut: for 8 bits 0xFF passes and 0x100 does not.
    if (row->def->bits < 32 && value >= (1u << row->def->bits)) {
        if (host_ != nullptr)
            host_->message("Error!", "Value out of range!");
        return;
    }
    row->editText = statusFormat(value, row->def->bits);
    if (host_ != nullptr)
        host_->cellsChanged();
}

// A hook for subclasses. It runs after the CPU key is released, and not at all when there is no
// CPU.
void KivStatusModel::onStatus(std::uint32_t, std::uint32_t) {}

void KivStatusModel::showPicture(Picture picture) {
    if (picture == picture_)
        return;
    picture_ = picture;
    if (host_ != nullptr)
        host_->pictureChanged();
}

void KivStatusModel::statusStep(int timerId) {
    constexpr std::size_t frames = std::size(runAnimation);
    if (timerId == 1 && animating_) {
        showPicture(runAnimation[animationPos_]);
        animationPos_ = (animationPos_ + 1) % frames;
    }
    KivKey<KivLoCpu> cpu(cpuGate);
    if (!cpu) {
        animating_ = false;
        showPicture(NoCpu);
        return;
    }
    std::uint32_t age = 0;
    const std::uint32_t status = cpu->getCpuStatus(&age);
    // A status that is not newer leaves the picture to the animation. The age is not stored here;
    // that is left to setLastAge.
    if (!isNewer(age)) {
        cpu.unlock();
        onStatus(status, age);
        return;
    }
    // The first match wins, so a CPU in reset shows InReset even when it also runs, and sleep
    // counts only while it runs. Missing power is judged only when the CPU can sense it. No match
    // means plain running.
    std::optional<Picture> chosen;
    if (status & KivLoCpu::STATUS_FAILED)
        chosen = Unknown;
    else if (cpu->isSupported(featureSensesPower) != 0 && (status & KivLoCpu::STATUS_POWER) == 0)
        chosen = status & KivLoCpu::STATUS_RUNNING ? NoPowerGreen : NoPowerRed;
    else if (status & KivLoCpu::STATUS_RESET)
        chosen = InReset;
    else if ((status & KivLoCpu::STATUS_RUNNING) == 0)
        chosen = Stop;
    else if (cpu->control(controlVioPending, 0, 0, 0, 0) != 0)
        chosen = Vio;
    else if (status & KivLoCpu::STATUS_SLEEP)
        chosen = Sleep;
    else if (status & KivLoCpu::STATUS_LOCKED)
        chosen = LockUp;
    cpu.unlock();
    onStatus(status, age);
    if (chosen) {
        animating_ = false;
        showPicture(*chosen);
    } else if (!animating_) {
        // An animation already going is left alone, so repeated steps don't throw it back to frame
        // 0. A new one shows frame 0 at once and leaves frame 1 to the next timer 1 step.
        animating_ = true;
        animationPos_ = 0;
        showPicture(runAnimation[0]);
        animationPos_ = 1;
    }
}
