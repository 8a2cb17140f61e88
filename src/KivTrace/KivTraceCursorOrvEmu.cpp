/*
 * Adds instruction text, source lines and code addresses to a trace cursor, as the target's
 * description asks. loadDescription resolves the named columns into indices in layout_ and, when
 * the Disas record names a data column, creates an analyser that rebuilds instructions from the
 * samples. Later calls choose their path by whether that analyser exists: with it they ask about
 * the current index, without it they read code memory at the sample's address. The analyser reads
 * back through this cursor, so it is dropped before a reload or shutdown and reset on resync.
 * findFetch instead searches with the condition sets that loading filled.
 */
#include "KivTrace/KivTraceCursorOrvEmu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "KivTrace/KivTraceRecord.h"
#include "KivTrace/TraceDisasOrvEmu.h"
#include "core/DefTree.h"

namespace {

// A name in the description, written as an identifier or as a text.
std::string nameOf(const DefTree& def, DefHandle record, const char* field) {
    const char* ident = defGetIdent(def, record, field, "");
    if (*ident != 0)
        return ident;
    const char* text = defGetText(def, record, field, "");
    // An empty text in a field that does exist may mean the name was written as a number, so the
    // number is tried next.
    if (*text != 0 || !DefTree::isField(def.findField(record, field)))
        return text;
    // The sentinel tells a missing number from a real 0, which must come back as "0" and not as an
    // empty name.
    constexpr std::int32_t none = -0x7FFFFFFF;
    const std::int32_t number = defGetNumber(def, record, field, none);
    return number != none ? std::to_string(number) : std::string();
}

// Accepts a parent of 0 and gives 0 for a field that is no record, so lookups can be chained
// without a check between them.
DefHandle recordOf(const DefTree& def, DefHandle parent, const char* name) {
    const DefHandle found = parent != 0 ? def.findField(parent, name) : 0;
    return DefTree::isRecord(found) ? found : 0;
}

bool hasField(const DefTree& def, DefHandle record, const char* name) {
    return record != 0 && DefTree::isField(def.findField(record, name));
}

std::uint32_t widthMask(std::uint32_t width) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; a width of 3 gives (1
    // << 3) - 1 = 7.
    return width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
}

// Disassemblers mark parts of their texts with characters above 0x7F; the column shows plain text.
void dropHighCharacters(std::string& text) {
    std::erase_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

} // namespace

KivTraceCursorOrvEmu::KivTraceCursorOrvEmu(std::string_view name, std::uint32_t family)
    : KivTraceCursor(name), family_(family) {}

KivTraceCursorOrvEmu::~KivTraceCursorOrvEmu() {
    // The analyser reads through this cursor; it goes while the cursor is whole.
    disassembler_.reset();
    shutdown();
}

TraceDisasBase* KivTraceCursorOrvEmu::disassembler() const {
    return disassembler_ != nullptr ? disassembler_->analyser() : nullptr;
}

std::int32_t KivTraceCursorOrvEmu::loadDescription(const DefTree* def, const char* displayName) {
    // What the previous description set up goes before the base class loads the new one, so a
    // failed load leaves no analyser, index or condition that refers to old fields.
    disassembler_.reset();
    layout_ = Layout{};
    fetchSet_.conditions.clear();
    operandSet_.conditions.clear();
    if (KivTraceCursor::loadDescription(def, displayName) == 0)
        return 0;
    // Without a UI record the base columns are enough: loading succeeds and layout_ keeps its
    // defaults. With one, a missing format record makes it fail.
    if (!DefTree::isRecord(def->findField(def->getRoot(), "UI")))
        return 1;
    const DefHandle display = record().display();
    const DefHandle format = record().format();
    if (format == 0)
        return 0;
    const KivTraceRecord& fields = record();
    auto column = [&](DefHandle in, const char* name) {
        return fields.fieldIndex(nameOf(*def, in, name).c_str());
    };

    layout_.codeAddrField = column(format, "CodeAddr");
    layout_.dataAddrField = column(format, "DataAddr");
    const DefHandle disas = recordOf(*def, format, "Disas");
    if (disas != 0) {
        layout_.disasField = column(disas, "Field");
        layout_.addrField = column(disas, "Addr");
        layout_.dataField = column(disas, "Data");
        layout_.lengthField = column(disas, "Length");
        layout_.lengthMpy = defGetNumber(*def, disas, "LengthMpy", 1);
        layout_.lengthAdd = defGetNumber(*def, disas, "LengthAdd", 0);
    }

    if (const KivTraceRecordField* data = recordField(layout_.dataField)) {
        const std::int32_t alignment = defGetNumber(*def, disas, "AddrAllignment", 1);
        // Rounds up to whole bytes, so a 12-bit field counts as (12 + 7) / 8 = 2.
        const std::uint32_t dataBytes = (data->bits + 7) / 8;
        // The 8-bit analyser needs all three: byte alignment, one data byte per sample, and a
        // separate Operand value that tells operand cycles from opcode fetches.
        if (alignment == 1 && dataBytes == 1 && hasField(*def, disas, "Operand"))
            disassembler_ = std::make_unique<TraceDisasOrvEmu8bit>(*this, callback());
        else
            disassembler_ = std::make_unique<TraceDisasOrvEmu>(
                *this, callback(), static_cast<std::uint32_t>(std::max(alignment, 1)),
                std::max<std::uint32_t>(dataBytes, 1));
        // Parameters are passed from the outermost record inwards, so those of Disas reach the
        // analyser last. This stays inside the block because setParameters uses the analyser
        // without a null check.
        const DefHandle ui = def->findField(def->getRoot(), "UI");
        for (DefHandle each : {ui, display, format, disas})
            setParameters(*def, each);
    }

    if (const DefHandle condition = recordOf(*def, disas, "Condition")) {
        layout_.fetchField = column(condition, "Name");
        layout_.fetchValue = static_cast<std::uint32_t>(defGetNumber(*def, condition, "Value", 0));
    }
    const KivTraceRecordField* fetch = recordField(layout_.fetchField);
    // The condition is tested on the first location part of the field, so a field without a
    // location sets up neither the analyser's condition nor the search sets.
    if (disassembler_ != nullptr && fetch != nullptr && !fetch->location.empty()) {
        const KivTraceLocationPart& part = fetch->location.front();
        layout_.fetchByte = part.byteOffset;
        layout_.fetchMask = widthMask(part.width);
        layout_.fetchBits = layout_.fetchValue & layout_.fetchMask;
        // Operand defaults to the fetch value. The two bit patterns are then equal, operandSet_
        // stays empty, and findFetch reports that it can't tell the two kinds of fetch apart.
        const auto operand = static_cast<std::uint32_t>(
            defGetNumber(*def, disas, "Operand", static_cast<std::int32_t>(layout_.fetchValue)));
        layout_.operandBits = operand & layout_.fetchMask;
        const std::int32_t count = recordFieldCount();
        fetchSet_.addValue(layout_.fetchField, count, layout_.fetchMask, layout_.fetchBits,
                           layout_.fetchBits);
        if (layout_.operandBits != layout_.fetchBits)
            operandSet_.addValue(layout_.fetchField, count, 0xFFFFFFFFu, layout_.operandBits,
                                 layout_.operandBits);
        // layout_ keeps mask and values unshifted, while the analyser gets them in place within
        // the sample byte. With width 2, shift 4, fetch value 1 and operand value 2 it receives
        // mask 0x30, fetch 0x10 and operand 0x20.
        disassembler_->setFetchCondition(layout_.fetchByte, layout_.fetchMask << part.shift,
                                         layout_.fetchBits << part.shift, layout_.operandBits << part.shift);
    }

    // A new analyser starts on the trace as it stands, not only after its next change.
    if (TraceDisasBase* analyser = disassembler())
        analyser->reset();
    if (const DefHandle source = recordOf(*def, format, "Source")) {
        layout_.sourceField = column(source, "Field");
        if (const DefHandle condition = recordOf(*def, source, "Condition")) {
            layout_.sourceCondField = column(condition, "Name");
            layout_.sourceCondValue = static_cast<std::uint32_t>(defGetNumber(*def, condition, "Value", 0));
        }
    }
    return 1;
}

// Hands the record's Param entries to the analyser, which must exist unless record is 0.
void KivTraceCursorOrvEmu::setParameters(const DefTree& def, DefHandle record) {
    if (record == 0)
        return;
    TraceDisasBase* analyser = disassembler();
    for (DefHandle param = def.findField(record, "Param"); param != 0; param = def.getNextSame(param)) {
        if (!DefTree::isRecord(param))
            continue;
        const std::string name = nameOf(def, param, "Name");
        std::string value = nameOf(def, param, "Value");
        // A parameter without a value of its own takes it from the target property named by
        // Sysvar. If that gives nothing, the parameter is skipped, so the analyser is not handed
        // an empty value.
        if (value.empty()) {
            const std::string variable = nameOf(def, param, "Sysvar");
            std::string text;
            if (variable.empty() || callback() == nullptr ||
                callback()->GetTargetPropertyString(variable.c_str(), &text) == 0 || text.empty())
                continue;
            value = text;
        }
        analyser->ParamSet(name.c_str(), value.c_str());
    }
}

void KivTraceCursorOrvEmu::resync() {
    KivTraceCursor::resync();
    // Instructions worked out from the trace before the change must not be shown for the new
    // samples. The base class goes first because the analyser reads through it.
    if (TraceDisasBase* analyser = disassembler())
        analyser->reset();
}

bool KivTraceCursorOrvEmu::currentValue(std::int32_t field, std::uint32_t& value) {
    // Zeroed first, so callers that ignore the result, as the length and source condition lookups
    // do, go on with 0.
    value = 0;
    const KivTraceRecordField* each = recordField(field);
    const std::uint8_t* sample = currentSample();
    return each != nullptr && sample != nullptr && valueIn(*each, sample, value);
}

bool KivTraceCursorOrvEmu::fetchConditionHolds() {
    // Without a condition field there is nothing to test, and samples count as fetches.
    if (layout_.fetchField < 0)
        return true;
    std::uint32_t value = 0;
    return currentValue(layout_.fetchField, value) && value == layout_.fetchValue;
}

// Keeps two counters in step: offset runs in bytes and address in the target's code units. With
// 2-byte units, an instruction of 3 units moves offset by 6 and address by 3.
std::string KivTraceCursorOrvEmu::disassembleBytes(const std::uint8_t* bytes, std::uint32_t length,
                                                   std::uint32_t address) {
    IOrvTraceCallback* services = callback();
    const std::uint32_t unit = std::max<std::uint32_t>(services->GetUnitSize(), 1);
    // The disassembler may read as far as its longest instruction past any start.
    std::vector<std::uint8_t> padded(bytes, bytes + length);
    padded.resize(std::size_t{length} + std::max<std::uint32_t>(services->GetMaxInstrLength(), 1) * unit + 16,
                  0);
    std::string joined;
    for (std::uint32_t offset = 0; offset < length;) {
        char text[256] = {};
        const std::int32_t units = services->Disassemble(padded.data() + offset, text, address);
        // A result of 0 would leave offset where it is and loop forever, so decoding ends here
        // with the text joined so far.
        if (units <= 0)
            break;
        std::string each = text;
        dropHighCharacters(each);
        const std::uint32_t used = static_cast<std::uint32_t>(units) * unit;
        // The instruction runs past the bytes given and was partly decoded from the zero padding,
        // so it is marked as doubtful. With 3 bytes of 1-byte units, a 2-unit instruction at
        // offset 2 ends at 4 and gets the mark.
        if (offset + used > length)
            each = "?? " + each;
        if (!joined.empty())
            joined += " && ";
        joined += each;
        offset += used;
        address += static_cast<std::uint32_t>(units);
    }
    return joined;
}

// With an analyser the sample's kind decides the text, and kinds not listed leave the column
// empty. Without one, samples that meet the fetch condition are disassembled from code memory.
std::string KivTraceCursorOrvEmu::disassemblyText() {
    if (TraceDisasBase* analyser = disassembler()) {
        const KivTraceIndex index = getIndex();
        switch (analyser->getSampleKind(index)) {
        case TraceDisasBase::KindStart: {
            std::uint32_t address = 0;
            analyser->getInstruction(index, &address);
            std::uint8_t bytes[64] = {};
            const std::uint32_t length = analyser->getInstructionBytes(index, bytes);
            return disassembleBytes(bytes, length, address);
        }
        case TraceDisasBase::KindPrefetch:
            return "   <<== pre-fetch";
        case TraceDisasBase::KindStopped:
            return "     <<== CPU stopped here";
        case TraceDisasBase::KindUndecoded:
            // As the listing shows bytes that are no instruction.
            return "???";
        default:
            return {};
        }
    }
    std::uint32_t address = 0;
    if (!currentValue(layout_.addrField, address) || !fetchConditionHolds())
        return {};
    IOrvTraceCallback* services = callback();
    // The default is the longest instruction in bytes, 2 * 3 = 6 for 2-byte units and at most 3 of
    // them; shorter instructions then appear joined in one text.
    std::uint32_t length = services->GetUnitSize() * services->GetMaxInstrLength();
    if (layout_.lengthField >= 0) {
        std::uint32_t value = 0;
        currentValue(layout_.lengthField, value);
        // Computed in 64 bits so that the product can't overflow. A value of 3 with LengthMpy 2
        // and LengthAdd 1 gives 7; a negative result wraps to a huge unsigned number, which the
        // limit below rejects.
        length = static_cast<std::uint32_t>(static_cast<std::int64_t>(value) * layout_.lengthMpy +
                                            layout_.lengthAdd);
    }
    // A length the sample got wrong must not ask for more code than any instruction run could be.
    if (length == 0 || length > 256)
        return {};
    std::vector<std::uint8_t> code(length);
    if (services->ReadCode(address, length, code.data()) == 0)
        return {};
    std::string text = disassembleBytes(code.data(), length, address);
    // Runs of spaces shrink to one, and a single leading space may remain, which is cut off
    // afterwards: "  mov   a,b" becomes "mov a,b".
    std::string squeezed;
    for (char c : text)
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += c;
    if (!squeezed.empty() && squeezed.front() == ' ')
        squeezed.erase(0, 1);
    return squeezed;
}

std::string KivTraceCursorOrvEmu::getFieldText(std::uint32_t field) {
    Session session(*this);
    if (!session)
        return {};
    const auto index = static_cast<std::int32_t>(field);
    // The test for index >= 0 matters because an unnamed column is -1, which a field number of
    // 0xFFFFFFFF would otherwise match after the cast.
    if (index >= 0 && index == layout_.disasField) {
        lineText_ = disassemblyText();
        return lineText_;
    }
    if (index >= 0 && index == layout_.sourceField) {
        // The analyser knows where instructions start, so it takes precedence over the Source
        // condition, and other samples leave the column empty.
        if (TraceDisasBase* analyser = disassembler()) {
            if (analyser->getSampleKind(getIndex()) != TraceDisasBase::KindStart)
                return {};
        } else if (layout_.sourceCondField >= 0) {
            std::uint32_t value = 0;
            currentValue(layout_.sourceCondField, value);
            if (value != layout_.sourceCondValue)
                return {};
        }
        std::string text;
        // A null line asks for the text. The call is virtual, so a derived cursor's own way of
        // finding the address applies here too.
        getSourceLine(nullptr, &text);
        return text;
    }
    return KivTraceCursor::getFieldText(field);
}

std::int32_t KivTraceCursorOrvEmu::sourceLineAt(std::uint32_t address, std::int32_t* line,
                                                std::string* text) {
    IOrvTraceCallback* services = callback();
    std::uint32_t file = 0, number = 0, lineAddress = 0;
    // Requires an exact match: if a line's code starts at 0x100, address 0x102 inside it gives no
    // line, so the line isn't repeated for its later instructions.
    if (services->FindSource(address, &file, &number, &lineAddress) == 0 || lineAddress != address)
        return 0;
    // The two modes differ in their results: without line, 1 means the text was found; with line,
    // the number is stored, text is left alone and the file's state is returned.
    if (line == nullptr) {
        const char* found =
            services->GetLineText(static_cast<std::int32_t>(file), static_cast<std::int32_t>(number));
        if (found == nullptr)
            return 0;
        if (text != nullptr)
            *text = found;
        return 1;
    }
    *line = static_cast<std::int32_t>(number);
    return services->GetFileState(static_cast<std::int32_t>(file));
}

std::int32_t KivTraceCursorOrvEmu::getSourceLine(std::int32_t* line, std::string* text) {
    Session session(*this);
    std::uint32_t address = 0;
    if (!session || !currentValue(layout_.codeAddrField, address))
        return 0;
    return sourceLineAt(address, line, text);
}

std::int32_t KivTraceCursorOrvEmu::getCodeAddr(std::uint32_t* address) {
    Session session(*this);
    if (!session || address == nullptr)
        return 0;
    // The analyser's answer replaces the CodeAddr column, and a sample for which it gives no
    // instruction has no code address. On failure in the column path below, address stays
    // untouched.
    if (TraceDisasBase* analyser = disassembler())
        return analyser->getInstruction(getIndex(), address) != 0 ? 1 : 0;
    std::uint32_t value = 0;
    if (!currentValue(layout_.codeAddrField, value) || !fetchConditionHolds())
        return 0;
    *address = value;
    return 1;
}

std::int32_t KivTraceCursorOrvEmu::isStopSample(const std::uint8_t*) {
    return 0;
}

std::uint32_t KivTraceCursorOrvEmu::getSampleAddr(const std::uint8_t* sample) {
    const KivTraceRecordField* field = recordField(layout_.addrField);
    std::uint32_t value = 0;
    if (field != nullptr && sample != nullptr)
        valueIn(*field, sample, value);
    return value;
}

// Writes the field's bits rounded up to whole bytes, so out needs room for 2 bytes when the field
// has 9 to 16 bits.
std::int32_t KivTraceCursorOrvEmu::getSampleData(const std::uint8_t* sample, void* out) {
    const KivTraceRecordField* field = recordField(layout_.dataField);
    if (field != nullptr && sample != nullptr && out != nullptr)
        KivTraceRecord::extractField(*field, sample, sampleSize(), static_cast<std::uint8_t*>(out),
                                     (field->bits + 7) / 8);
    return 1;
}

// Returns 0 for no match, 1 for a fetch, 2 for an operand cycle, and 3 for a fetch when the
// description doesn't separate the two. found is written only with a nonzero result.
std::int32_t KivTraceCursorOrvEmu::findFetch(KivTraceIndex from, std::uint32_t forward,
                                             KivTraceIndex* found) {
    Session session(*this, false);
    if (fetchSet_.empty() || found == nullptr || !session)
        return 0;
    const KivTraceIndex limit = count() > 0 ? count() - 1 : 0;
    KivTraceIndex fetch = 0;
    const bool haveFetch = findMatch(fetchSet_, from, limit, forward != 0, fetch) != 0;
    if (operandSet_.empty()) {
        if (!haveFetch)
            return 0;
        *found = fetch;
        return 3;
    }
    // Nothing can lie nearer than the neighbouring sample, so a fetch there settles it and saves
    // the operand search, which could run through a long trace.
    const KivTraceIndex next = forward != 0 ? from + 1 : from - 1;
    if (haveFetch && fetch == next) {
        *found = fetch;
        return 1;
    }
    KivTraceIndex operand = 0;
    const bool haveOperand = findMatch(operandSet_, from, limit, forward != 0, operand) != 0;
    if (!haveFetch && !haveOperand)
        return 0;
    // Subtracts the smaller index from the larger, so the distance is right in both directions.
    auto distance = [&](KivTraceIndex at) { return at > from ? at - from : from - at; };
    // The nearer match wins, and a tie goes to the fetch. From 100, a fetch at 104 and an operand
    // at 102 are 4 and 2 away, so the operand at 102 is returned with 2.
    if (haveFetch && (!haveOperand || distance(fetch) <= distance(operand))) {
        *found = fetch;
        return 1;
    }
    *found = operand;
    return 2;
}
