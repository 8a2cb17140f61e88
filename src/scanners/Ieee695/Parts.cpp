/*
 * Reads an IEEE-695 module part by part: the header yields eight offsets, and read_module visits
 * the nonzero ones in a fixed order. PartContext carries the byte source, the tables, the segments
 * and the dialect through all of it. The segment part fills the segment table, from which the data
 * part takes load addresses, memory types and its limit for repeated loads, so it has to come
 * first. Records are recognised by peeking at their code, and one that does not fit ends the run
 * through unexpected(). The PLC dialect is mostly the stricter one about optional fields.
 */
#include "Parts.h"

#include "Decoding.h"
#include "Records.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ieee695 {

namespace {

bool plc(const PartContext& c) {
    return c.dialect == Dialect::Plc;
}

// Moves to a part and back to where the header reading was.
class PartVisit {
public:
    PartVisit(ByteSource& in, uint32_t offset) : in_(in), saved_(in.offset()) { in.seek(offset); }
    // The seek can end the run through fatal_error, so the destructor may throw. While another
    // exception is on its way the seek is left out, since a second one would terminate the
    // program.
    ~PartVisit() noexcept(false) {
        if (std::uncaught_exceptions() == 0)
            in_.seek(saved_);
    }

private:
    ByteSource& in_;
    uint32_t saved_;
};

// The last record a part did not take, for the verbose end line.
int ending_record(ByteSource& in) {
    // At the end of the input peek() gives -1, which is shown as 0.
    return std::max(in.peek(), 0);
}

struct Attribute {
    uint32_t nnIndex = 0;
    uint32_t number = 0;
};

// ATN (F1 CE): the debug variable's index, a type that is not used and the attribute number.
Attribute read_atn(PartContext& c, uint32_t nnIndex, bool checkIndex) {
    // The two code bytes, which the caller has already matched with is_atn.
    c.in.get();
    c.in.get();
    Attribute a;
    a.nnIndex = c.required_number();
    if (checkIndex && a.nnIndex != nnIndex)
        c.unexpected();
    c.required_number();
    a.number = c.required_number();
    return a;
}

// NN (F0): an index and a name of up to 31 characters.
uint32_t read_nn(PartContext& c) {
    c.in.get();
    uint32_t index = c.required_number();
    char name[32];
    // Read only to move past it; a longer name is skipped to its end, not refused.
    ieee_name(c.in, name, sizeof name);
    return index;
}

bool is_atn(ByteSource& in) {
    return peek_pair(in) == pair(kAT, letter('N'));
}

// The AD extension and environment parts share their framing: NN and ATN pairs with indices in a range
// (PLC reader), or one NN followed by ATN records.
template <typename OnAttribute>
void read_attribute_part(PartContext& c, uint32_t first, uint32_t last, bool checkIndex, OnAttribute on) {
    // Both dialects need at least one attribute, except where an NN out of range ends a PLC part.
    int attributes = 0;
    if (plc(c)) {
        for (;;) {
            if (c.in.peek() != kNN) {
                // Once a pair has been read, another record code ends the part and stays unread.
                if (attributes > 0)
                    return;
                c.in.get();
                c.unexpected();
            }
            c.in.begin_record();
            uint32_t at = c.in.offset();
            uint32_t index = read_nn(c);
            if (index < first || index > last) {
                // An NN outside the range is given back whole and ends the part, even before the
                // first attribute.
                c.in.seek(at);
                return;
            }
            c.in.begin_record();
            if (!is_atn(c.in)) {
                c.in.get();
                c.unexpected();
            }
            // The callback has to take the values that follow the attribute number, or the next
            // peek would land on one of them instead of a record code.
            on(read_atn(c, index, checkIndex));
            ++attributes;
        }
    }
    // Here a single NN serves all the ATN records after it, and its index is not held against
    // first and last.
    if (c.in.peek() != kNN) {
        c.in.get();
        c.unexpected();
    }
    c.in.begin_record();
    uint32_t index = read_nn(c);
    // begin_record runs before each test, so a message about a record cut short names that ATN and
    // not the NN.
    for (c.in.begin_record(); is_atn(c.in); c.in.begin_record()) {
        on(read_atn(c, index, checkIndex));
        ++attributes;
    }
    if (attributes == 0) {
        c.in.get();
        c.unexpected();
    }
}

// The records of one data part: where the next bytes load and how often the next load repeats.
class DataPart {
public:
    // The budget is worked out once, from the segments known at this moment.
    explicit DataPart(PartContext& c) : c_(c), repeatBudget_(repeat_budget(c)) {}

    void read_records();

private:
    static uint64_t repeat_budget(const PartContext& c);
    // Each reads one record after its code; false where the part ends.
    bool load_address();
    bool current_section();
    bool repeat_count();
    bool load_data();
    std::vector<uint8_t> take_bytes(uint32_t length);
    void store_copies(const std::vector<uint8_t>& bytes, uint64_t total);

    PartContext& c_;
    const uint64_t repeatBudget_;
    // Bytes asked for so far by loads with a count above one, added up over the whole part.
    uint64_t repeated_ = 0;
    uint32_t section_ = 0, address_ = 0;
    // Set by SB records only; an ASP changes the section and the address but not this.
    uint8_t memType_ = 0;
    // Holds for the next LD only, which sets it back to 1.
    int64_t repeat_ = 1;
    bool haveSection_ = false;
    // The section of the last SB, not of the last ASP; the PLC dialect compares against it to see
    // whether an SB changes anything.
    uint32_t lastSb_ = 0;
};

// What repeated loads may add over the whole part: no more than the sections the file declares can
// hold, or, where it declares no sizes, more than any of the targets can address. A damaged count in a
// file of a few bytes must not make the tables grow without end.
uint64_t DataPart::repeat_budget(const PartContext& c) {
    constexpr uint64_t kMostRepeatedBytes = uint64_t{1} << 24;
    uint64_t declared = 0;
    // Two sections of 0x100 and 0x80 bytes give a budget of 0x180.
    for (const Segment& s : c.segments.entries())
        declared += s.size;
    return declared > 0 ? declared : kMostRepeatedBytes;
}

void DataPart::read_records() {
    static constexpr struct {
        int code;
        bool (DataPart::*read)();
    } readers[] = {
        {kAS, &DataPart::load_address},
        {kSB, &DataPart::current_section},
        {kRE, &DataPart::repeat_count},
        {kLD, &DataPart::load_data},
    };
    for (int records = 0;; ++records) {
        c_.in.begin_record();
        int code = c_.in.peek();
        // These codes end the part without an error, even as its first record, and stay unread.
        if (code == kIR || code == kLR || code == kFA) {
            if (c_.verbose())
                c_.tables.print("Unprocessed record=%x at %lx\n", code,
                                static_cast<unsigned long>(c_.in.offset()));
            return;
        }
        const auto reader = std::find_if(std::begin(readers), std::end(readers),
                                         [code](const auto& r) { return r.code == code; });
        if (reader != std::end(readers)) {
            // A reader that returns false has met the end of the part, so the loop stops without
            // an error.
            if (!(this->*reader->read)())
                return;
            continue;
        }
        // After at least one record an unlisted code is simply the end; in first place it means
        // the offset did not lead to a data part.
        if (records > 0 || code < 0)
            return;
        c_.in.get();
        c_.unexpected();
    }
}

// ASP: the section and the address the next load goes to; ASG, the start address, ends the part.
bool DataPart::load_address() {
    // Tested before anything is taken, so the ASG is still there for the caller's end message.
    if (peek_pair(c_.in) == pair(kAS, letter('G')))
        return false;
    c_.in.get();
    if (c_.in.get() != letter('P'))
        c_.unexpected();
    section_ = c_.required_number();
    address_ = c_.required_number();
    // Saved with the section, so that a later SB for this section picks the address up.
    if (plc(c_))
        c_.segments.SetSegmentLoadAddr(section_, address_);
    if (c_.verbose())
        c_.tables.print("LoadPC=%lX in Seg=%lu\n", static_cast<unsigned long>(address_),
                        static_cast<unsigned long>(section_));
    return true;
}

// SB: the section the next loads go to. The PLC dialect goes on where the section's last load ended.
bool DataPart::current_section() {
    c_.in.get();
    uint32_t index = c_.required_number();
    if (!plc(c_)) {
        section_ = index;
        // Each SB goes back to the section's base, so an ASP meant to place the load differently
        // has to come after it.
        address_ = c_.segments.GetSegmentBase(index);
        memType_ = c_.segments.GetSegmentMemType(index);
        if (c_.verbose())
            c_.tables.print("CurrSeg=%lu, mem_type=%u\n", static_cast<unsigned long>(index), memType_);
    } else {
        // Naming the same section again leaves address_ running on; another section resumes at the
        // address saved by its last ASP or load.
        if (!haveSection_ || index != lastSb_) {
            address_ = c_.segments.GetSegmentLoadAddr(index);
            memType_ = c_.segments.GetSegmentMemType(index);
        }
        section_ = index;
        if (c_.verbose())
            c_.tables.print("CurrSeg=%lu\n", static_cast<unsigned long>(index));
    }
    haveSection_ = true;
    lastSb_ = index;
    return true;
}

bool DataPart::repeat_count() {
    c_.in.get();
    uint32_t count = 0;
    // Without a number the count is 1. An absent field (0x80) has been taken by then, while any
    // other byte stays for the next record.
    if (ieee_number(c_.in, c_.tables, count)) {
        repeat_ = static_cast<int32_t>(count);
        if (c_.verbose())
            c_.tables.print("Repeat %d times:\n", static_cast<int>(repeat_));
    } else {
        repeat_ = 1;
        if (c_.verbose())
            c_.tables.print("Repeat (no value), 1 assumed:\n");
    }
    return true;
}

bool DataPart::load_data() {
    c_.in.get();
    uint32_t length = c_.required_number();
    // A count of zero, or one that became negative by being 0x80000000 or more, stores nothing,
    // yet the bytes of the load are still taken.
    uint64_t times = repeat_ > 0 ? static_cast<uint64_t>(repeat_) : 0;
    // Both factors stay below 32 bits, so the product fits: three copies of 0x200 bytes make
    // 0x600.
    uint64_t total = times * length;
    // Checked before any byte is taken or stored. A single load does not count, since the file
    // itself has to supply all of its bytes.
    if (times > 1) {
        repeated_ += total;
        if (repeated_ > repeatBudget_)
            c_.unexpected();
    }
    const std::vector<uint8_t> bytes = take_bytes(length);
    store_copies(bytes, total);
    repeat_ = 1;
    // address_ now stands behind the last copy, which is where this section's next load goes after
    // a change of section and back.
    if (plc(c_))
        c_.segments.SetSegmentLoadAddr(section_, address_);
    return true;
}

// The bytes are taken one at a time, so a length beyond the end of the file ends the run at the end
// instead of asking for that much memory first.
std::vector<uint8_t> DataPart::take_bytes(uint32_t length) {
    std::vector<uint8_t> bytes;
    // Only a first guess; the vector grows past 4096 as bytes really arrive.
    bytes.reserve(std::min<uint32_t>(length, 4096));
    for (uint32_t i = 0; i < length; ++i)
        bytes.push_back(c_.in.get());
    return bytes;
}

// The copies follow one another without a gap, so they are one run, stored in whole pieces rather than
// a piece (and a verbose line) per copy.
void DataPart::store_copies(const std::vector<uint8_t>& bytes, uint64_t total) {
    const size_t length = bytes.size();
    uint8_t piece[256];
    // An empty load makes total zero, so the loop is not entered and the remainder below never
    // divides by zero.
    for (uint64_t done = 0; done < total;) {
        uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(total - done, sizeof piece));
        // The position in the whole run picks the byte: 100 bytes three times make 300, stored as
        // 256 and 44, and the second piece starts with bytes[56].
        for (uint16_t i = 0; i < n; ++i)
            piece[i] = bytes[(done + i) % length];
        c_.tables.add_code(memType_, piece, address_, n, -1);
        if (c_.verbose()) {
            if (plc(c_))
                c_.tables.print("Code: addr=%08lX size=%d in Seg=%lu\n", static_cast<unsigned long>(address_),
                                n, static_cast<unsigned long>(section_));
            else
                c_.tables.print("Code: addr=%08lX size=%d\n", static_cast<unsigned long>(address_), n);
        }
        // Moves on with each piece, so the address printed is the piece's own and the final value
        // is the end of the run.
        address_ += n;
        done += n;
    }
}

} // namespace

void PartContext::unexpected() const {
    // Callers take the offending byte first, so the one to name lies just before the offset; at
    // offset 0 there is none and 0 is printed.
    uint32_t at = in.offset();
    tables.fatal_error("Unexpected record at %lx\n", static_cast<unsigned long>(at > 0 ? at - 1 : 0));
}

uint32_t PartContext::required_number() {
    uint32_t value = 0;
    // ieee_number takes a 0x80 but leaves any other byte that starts no number. Noting which it is
    // lets both cases end one byte past the culprit: a 0x80 at 0x50 is reported as 50.
    bool absent = in.peek() == 0x80;
    if (!ieee_number(in, tables, value)) {
        if (!absent)
            in.get();
        unexpected();
    }
    return value;
}

ModuleHeader read_header(PartContext& c) {
    ModuleHeader h;
    c.in.begin_record();
    // The first byte decides whether this is such a file at all, hence a message with the file
    // name instead of an offset.
    if (c.in.peek() != kMB)
        c.tables.fatal_error(plc(c) ? "File %s not in PLC IEEE-695 format\n"
                                    : "File %s not in TASKING IEEE-695 format\n",
                             c.fileName.c_str());
    c.in.get();
    // Serves both names in turn; encoded names have at most 127 characters, so neither is cut.
    char name[192];
    ieee_name(c.in, name, sizeof name);
    h.processor = name;
    ieee_name(c.in, name, sizeof name);
    h.module = name;
    if (c.verbose()) {
        if (plc(c))
            c.tables.print("Mod begin=%s\n", h.module.c_str());
        else
            c.tables.print("Mod begin=%s, %s\n", h.processor.c_str(), h.module.c_str());
    }

    c.in.begin_record();
    if (c.in.get() != kAD)
        c.unexpected();
    uint32_t bits = 0, units = 0;
    bool haveBits = ieee_number(c.in, c.tables, bits);
    bool haveUnits = haveBits && ieee_number(c.in, c.tables, units);
    // The product may be at most 64: 8 bits by 4 units passes, 8 by 9 makes 72 and is refused. It
    // is formed in 64 bits so that large fields cannot wrap round to a small value.
    if (!haveUnits || uint64_t{bits} * units >= 65)
        c.unexpected();
    if (c.verbose())
        c.tables.print("MAU_bits=%lu, MAU_num=%lu\n", static_cast<unsigned long>(bits),
                       static_cast<unsigned long>(units));
    // The letter is optional: L gives 0, M gives 1, and without either the order counts as
    // big-endian. It has to be taken even when nothing is printed, or the AS check below would
    // meet it.
    unsigned bigEndian = 1;
    if (c.in.peek() == letter('L') || c.in.peek() == letter('M'))
        bigEndian = c.in.get() == letter('M');
    if (c.verbose())
        c.tables.print("Addr desc: ptr_size=%d, big_endian=%u\n", static_cast<int>(units), bigEndian);

    // The eight records must come numbered 0 to 7 in order; the number is the index in parts, and
    // an offset of 0 later means that the part is absent.
    for (uint8_t n = 0; n < 8; ++n) {
        c.in.begin_record();
        if (c.in.get() != kAS || c.in.get() != letter('W'))
            c.unexpected();
        uint32_t which = 0;
        if (!ieee_number(c.in, c.tables, which) || which != n)
            c.unexpected();
        h.parts[n] = c.required_number();
        if (n == 3 && !plc(c) && c.verbose())
            c.tables.print("Offset to External Part=%lx\n", static_cast<unsigned long>(h.parts[n]));
    }
    return h;
}

void read_ad_extension_part(PartContext& c, uint32_t offset) {
    PartVisit visit(c.in, offset);
    if (c.verbose()) {
        if (plc(c))
            c.tables.print("AD Extension\n");
        else
            c.tables.print("AD Extension Part, fpos=%lx\n", static_cast<unsigned long>(offset));
    }
    // The range 37 to 39 limits the NN indices of the PLC dialect only, which is why attribute 40
    // can appear for TASKING. Both dialects require the index in the ATN to repeat that of its NN.
    read_attribute_part(c, 37, 39, true, [&](const Attribute& a) {
        switch (a.number) {
        case 37: {
            uint32_t version = c.required_number();
            uint32_t revision = c.required_number();
            // Only the version is kept, as one byte; the revision is read to get past it and for
            // the message.
            c.tables.header.plcVersion = static_cast<uint8_t>(version);
            if (c.verbose())
                c.tables.print(plc(c) ? "     Format=%ld.%ld\n" : "     Format version=%ld.%ld\n",
                               static_cast<long>(version), static_cast<long>(revision));
            break;
        }
        case 38:
            if (c.required_number() != 1)
                c.tables.fatal_error(plc(c) ? "File %s is non-absolute PLC IEEE-695 format\n"
                                            : "File %s is non-absolute TASKING IEEE-695 format\n",
                                     c.fileName.c_str());
            break;
        case 39:
            // The value 1 means case does not matter and anything else that it does; the message
            // shows the opposite sense.
            c.caseInsensitive = c.required_number() == 1;
            if (c.verbose())
                c.tables.print("     Case sens=%u\n", c.caseInsensitive ? 0u : 1u);
            break;
        case 40: {
            if (plc(c))
                c.unexpected();
            uint32_t model = c.required_number();
            uint8_t& byte = c.tables.header.memoryModel;
            // Keeps the top two bits and replaces the lower six with 3 for model 6 or 1 for any
            // other: 0x85 with model 6 becomes 0x83.
            byte = static_cast<uint8_t>((byte & 0xC0) | (model == 6 ? 3 : 1));
            if (c.verbose())
                c.tables.print("     Memory model=%lu\n", static_cast<unsigned long>(model));
            break;
        }
        default:
            c.unexpected();
        }
    });
}

void read_environment_part(PartContext& c, uint32_t offset) {
    PartVisit visit(c.in, offset);
    if (c.verbose()) {
        if (plc(c))
            c.tables.print("Environment\n");
        else
            c.tables.print("Environment Part, fpos=%lx\n", static_cast<unsigned long>(offset));
    }
    // Only the PLC dialect insists that the ATN index repeats that of the NN here.
    read_attribute_part(c, 50, 55, plc(c), [&](const Attribute& a) {
        char text[256];
        uint32_t value = 0;
        switch (a.number) {
        case 50: {
            unsigned long parts = 0;
            // Takes one to six numbers and stops early at an absent field or at a byte that is no
            // number, which then begins the next record.
            while (parts < 6 && ieee_number(c.in, c.tables, value))
                ++parts;
            if (parts == 0) {
                c.in.get();
                c.unexpected();
            }
            if (c.verbose())
                c.tables.print("     Date/Time, %lu parts\n", parts);
            break;
        }
        case 51:
        case 55:
            ieee_name(c.in, text, sizeof text);
            if (c.verbose())
                c.tables.print(a.number == 51 ? "     Cmd line text=%s\n" : "     Comments=%s\n", text);
            break;
        case 52:
            value = c.required_number();
            // 0 passes silently, 1 is mentioned in verbose mode only, and 2 or more stops the run.
            if (value >= 2)
                c.tables.fatal_error("File %s was not linked successfully\n", c.fileName.c_str());
            if (value == 1 && c.verbose())
                c.tables.print("File %s was linked with warning\n", c.fileName.c_str());
            break;
        case 53:
            value = c.required_number();
            if (c.verbose())
                c.tables.print("     Host environment=%lu\n", static_cast<unsigned long>(value));
            break;
        case 54:
            for (int i = 0; i < 3; ++i)
                c.required_number();
            // The fourth number may be missing; the three before it may not.
            ieee_number(c.in, c.tables, value);
            if (c.verbose())
                c.tables.print("     Tool info\n");
            break;
        default:
            c.unexpected();
        }
    });
}

namespace {

// Where the records of a segment part end: false at the first record it does not list.
bool segment_record_follows(PartContext& c, int records, int& code) {
    c.in.begin_record();
    code = c.in.peek();
    // SA is a record of the TASKING dialect only. For PLC it falls through to the refused codes,
    // which are errors even after good records, where other codes just end the part.
    bool listed = code == kAS || code == kST || (code == kSA && !plc(c));
    bool refused = code == 0xFB || code == 0xFC || code == 0xFD || code == kSA;
    if (!listed) {
        if (refused) {
            c.in.get();
            c.unexpected();
        }
        // Anything else ends the part once a record has been read; the byte stays for the end
        // message.
        if (records > 0 || code < 0)
            return false;
        c.in.get();
        c.unexpected();
    }
    return true;
}

// AS C and AS E carry a name this reader does not keep.
bool skip_segment_name(PartContext& c, uint8_t which) {
    char name[32];
    if (which == letter('C')) {
        ieee_name(c.in, name, sizeof name);
        if (c.verbose())
            c.tables.print("C3 on segment -- ignore\n");
        return true;
    }
    if (which == letter('E')) {
        ieee_name(c.in, name, sizeof name);
        uint32_t ignored = 0;
        // The numbers vary in count, so they are taken until a field is absent or another byte
        // follows.
        while (ieee_number(c.in, c.tables, ignored)) {
        }
        if (c.verbose())
            c.tables.print("C5 on segment -- ignore\n");
        return true;
    }
    return false;
}

// AS: a segment's base, offset or size; the other letters are checked and passed over.
void read_segment_value(PartContext& c) {
    uint8_t which = c.in.get();
    if (skip_segment_name(c, which))
        return;
    bool known = which == letter('A') || which == letter('B') || which == letter('F') ||
                 which == letter('M') || which == letter('L') || which == letter('R') || which == letter('S');
    // Refused before the numbers are read, since only these letters are known to be followed by an
    // index and a value.
    if (!known)
        c.unexpected();
    uint32_t index = c.required_number();
    uint32_t value = c.required_number();
    const char* decimal = plc(c) ? "%lu" : "%lx";
    // Puts the format together from its pieces: for a TASKING size it becomes "Segment Size:
    // idx=%lu, size=%lx".
    auto show = [&](const char* what, const char* field) {
        if (c.verbose())
            c.tables.print(
                (std::string("Segment ") + what + ": idx=%lu, " + field + "=" + decimal + "\n").c_str(),
                static_cast<unsigned long>(index), static_cast<unsigned long>(value));
    };
    if (which == letter('L')) {
        show("Base", "base");
        // The TASKING data part starts loading here after an SB for this segment.
        c.segments.SetSegmentBase(index, value);
    } else if (which == letter('R')) {
        show("Offset", "offset");
        c.segments.SetSegmentOffset(index, value);
    } else if (which == letter('S')) {
        show("Size", "size");
        // The sizes are added up later as the limit for repeated loads.
        c.segments.SetSegmentSize(index, value);
    } else if (c.verbose()) {
        c.tables.print("C1/C2/C6/CD on segment %lu -- ignore\n", static_cast<unsigned long>(index));
    }
}

// SA: the segment's alignment, which the tables do not keep.
void skip_segment_alignment(PartContext& c) {
    uint32_t ignored = 0;
    // The second number is looked for only when the first is there.
    if (ieee_number(c.in, c.tables, ignored))
        ieee_number(c.in, c.tables, ignored);
}

// The memory type an ST record's third letter gives: data, code, or none the PLC tools may leave out.
uint8_t segment_mem_type(PartContext& c) {
    uint8_t first = c.in.get();
    if (first != letter('A') && first != letter('E'))
        c.unexpected();
    uint8_t second = c.in.get();
    // Only two pairs are valid: A followed by S, and E followed by A.
    if (second != (first == letter('A') ? letter('S') : letter('A')))
        c.unexpected();
    uint8_t memType = 6;
    int third = c.in.peek();
    if (third == letter('D'))
        memType = 2;
    else if (third == letter('P') || third == letter('R'))
        memType = 0;
    // The third letter is taken only when recognised. Otherwise the TASKING dialect keeps type 6
    // and leaves the byte for the name that follows, while the PLC dialect stops.
    if (memType != 6)
        c.in.get();
    else if (plc(c)) {
        c.in.get();
        c.unexpected();
    }
    return memType;
}

// ST: a segment and its memory type.
void add_segment(PartContext& c, uint32_t index) {
    uint8_t memType = segment_mem_type(c);
    char name[32];
    ieee_name(c.in, name, sizeof name);
    uint32_t ignored = 0;
    // These fields are optional and unused, but have to be passed to reach the next record.
    for (int i = 0; i < 3; ++i)
        ieee_number(c.in, c.tables, ignored);
    if (c.verbose()) {
        if (plc(c))
            c.tables.print("Segment: idx=%lu, mem_type=%u\n", static_cast<unsigned long>(index), memType);
        else
            c.tables.print("Segment: name=%s, idx=%lu, mem_type=%u\n", name,
                           static_cast<unsigned long>(index), memType);
    }
    c.segments.AddSegment(index, memType);
}

} // namespace

void read_segment_part(PartContext& c, uint32_t offset) {
    PartVisit visit(c.in, offset);
    if (c.verbose()) {
        if (plc(c))
            c.tables.print("Begin of Segment Part\n");
        else
            c.tables.print("Begin of Segment Part, fpos=%lx\n", static_cast<unsigned long>(offset));
    }
    int code = 0;
    for (int records = 0; segment_record_follows(c, records, code); ++records) {
        c.in.get();
        // An AS has a letter before its index, so it goes to its own reader before the index is
        // read here.
        if (code == kAS) {
            read_segment_value(c);
            continue;
        }
        uint32_t index = c.required_number();
        if (code == kSA)
            skip_segment_alignment(c);
        else
            add_segment(c, index);
    }
    if (c.verbose())
        c.tables.print("End of Segment Part, rec=%x\n", ending_record(c.in));
}

void read_data_part(PartContext& c, uint32_t offset) {
    // Must be built after the segment part has been read, because its constructor adds up the
    // segment sizes.
    DataPart part(c);
    PartVisit visit(c.in, offset);
    if (c.verbose())
        c.tables.print("Begin of Data\n");
    part.read_records();
    if (c.verbose())
        c.tables.print("End of Data part, rec=%x\n", ending_record(c.in));
}

void read_external_part(PartContext& c, uint32_t offset,
                        const std::function<void(const PublicName&)>& onName) {
    PartVisit visit(c.in, offset);
    if (c.verbose())
        c.tables.print("Begin of External Part\n");
    // An SB holds for the names after it until the next SB; names before the first one get section
    // 0.
    uint32_t section = 0;
    for (int records = 0;; ++records) {
        c.in.begin_record();
        int code = c.in.peek();
        if (code == kSB) {
            c.in.get();
            section = c.required_number();
            if (c.verbose())
                c.tables.print("CurrSeg=%lu\n", static_cast<unsigned long>(section));
            continue;
        }
        if (code != kNI) {
            if (records > 0 || code < 0)
                break;
            c.in.get();
            c.unexpected();
        }
        c.in.get();
        PublicName p;
        p.section = section;
        p.index = c.required_number();
        // Indices below 32 are refused as not belonging to a public name.
        if (p.index < 32)
            c.unexpected();
        // Keeps up to 32 characters and the closing zero; the rest of a longer name is skipped.
        char name[33];
        ieee_name(c.in, name, sizeof name);
        c.in.begin_record();
        // The tests run from left to right and each takes its own bytes, so their order is the
        // layout of the record.
        if (c.in.get() != kAT || c.in.get() != letter('I') || c.required_number() != p.index)
            c.unexpected();
        p.type = c.required_number();
        p.attribute = c.required_number();
        if (plc(c)) {
            // Required here but optional for TASKING, where haveFourth tells a missing number from
            // a zero.
            p.fourth = c.required_number();
            p.haveFourth = true;
        } else {
            p.haveFourth = ieee_number(c.in, c.tables, p.fourth);
        }
        c.in.begin_record();
        // Only a name whose value record follows reaches onName; the PLC dialect stops when that
        // record is missing.
        if (peek_pair(c.in) != pair(kAS, letter('I'))) {
            if (plc(c)) {
                c.in.get();
                c.unexpected();
            }
            c.in.get();
            c.in.get();
            continue;
        }
        c.in.get();
        c.in.get();
        if (c.required_number() != p.index)
            c.unexpected();
        // Noted before the read, so the message names the start of the value whether or not a byte
        // was taken.
        uint32_t valueAt = c.in.offset();
        if (!ieee_number(c.in, c.tables, p.value))
            c.tables.fatal_error("Unrecognized value at %lx\n", static_cast<unsigned long>(valueAt));
        p.rawName = name;
        // Drops one leading underscore: _main becomes main and __x becomes _x. rawName keeps the
        // spelling of the file.
        p.name = name[0] == '_' ? name + 1 : name;
        onName(p);
    }
    if (c.verbose())
        c.tables.print("End of External Part, rec=%x\n", ending_record(c.in));
}

uint8_t public_storage_class(PartContext& c, const PublicName& n) {
    switch (n.attribute) {
    case 8:
    case 16:
    case 20:
        return 1;
    case 19:
        return 0;
    default:
        // Does not return, so this path needs no value.
        c.unexpected();
    }
}

void show_public_symbol(PartContext& c, const PublicName& n, const fst::FstSymbol& s) {
    // The type and storage class are printed as stored in the symbol, with the numbers from the
    // file in brackets.
    if (c.verbose())
        c.tables.print("Ext symbol: \"%s\" addr=%08lX mem=%d type=%u(%lu), sc=%x(%lu)\n", n.name.c_str(),
                       static_cast<unsigned long>(s.value), s.space, s.type,
                       static_cast<unsigned long>(n.type), s.storageClass,
                       static_cast<unsigned long>(n.attribute));
}

void read_trailer_part(PartContext& c, uint32_t offset) {
    PartVisit visit(c.in, offset);
    if (c.verbose())
        c.tables.print("Begin of Trailer\n");
    c.in.begin_record();
    if (c.in.get() != kAS || c.in.get() != letter('G'))
        c.unexpected();
    // The braces are optional, but an opening one must be matched after the numbers.
    bool brace = c.in.peek() == kOpenBrace;
    if (brace)
        c.in.get();
    uint32_t start = c.required_number();
    uint32_t second = 0;
    // An optional second number, used in the message only, where it is printed before the start
    // address.
    bool haveSecond = ieee_number(c.in, c.tables, second);
    if (brace && c.in.get() != kCloseBrace)
        c.unexpected();
    c.tables.header.startAddress = start;
    c.tables.header.startKnown = 1;
    if (c.verbose()) {
        if (haveSecond)
            c.tables.print("BegAddr=%lX:%lX\n", static_cast<unsigned long>(second),
                           static_cast<unsigned long>(start));
        else
            c.tables.print("BegAddr=%lX\n", static_cast<unsigned long>(start));
        c.tables.print("End of Trailer part\n");
    }
}

void read_module_end_part(PartContext& c, uint32_t offset) {
    PartVisit visit(c.in, offset);
    if (c.verbose())
        c.tables.print("Begin of Module End\n");
    c.in.begin_record();
    // Only the record's code is checked; nothing after it is read.
    if (c.in.get() != kME)
        c.unexpected();
    if (c.verbose())
        c.tables.print("End of Module End part -- OK\n");
}

int peek_pair(ByteSource& in) {
    int first = in.peek();
    if (first < 0)
        return -1;
    uint32_t at = in.offset();
    in.get();
    int second = in.peek();
    in.seek(at);
    // The first byte is the low one, so F1 CE gives 0xCEF1, the order that pair() values are
    // compared in. When the input ends after one byte, that byte is returned alone.
    return second < 0 ? first : first | second << 8;
}

ModuleHeader read_module(PartContext& c, const ReaderParts& reader) {
    ModuleHeader h = read_header(c);
    // Called before any part is visited, so the reader can prepare from the processor and module
    // names.
    if (reader.header)
        reader.header(h);
    const auto& p = h.parts;
    if (p[0])
        read_ad_extension_part(c, p[0]);
    if (p[1])
        read_environment_part(c, p[1]);
    // Comes before the debug, external and data parts, so that the segments are known when those
    // are read.
    if (p[2])
        read_segment_part(c, p[2]);
    // Visited before part 3 despite the higher number, so what the debug callback has set up is
    // there when the external names arrive. Without a callback the part is skipped.
    if (p[4] && reader.debug) {
        PartVisit visit(c.in, p[4]);
        reader.debug(p[4]);
    }
    if (p[3] && reader.external) {
        // Restores the position after the callback, wherever it leaves the source.
        PartVisit visit(c.in, p[3]);
        reader.external(p[3]);
    }
    if (p[5])
        read_data_part(c, p[5]);
    if (p[6])
        read_trailer_part(c, p[6]);
    if (p[7])
        read_module_end_part(c, p[7]);
    return h;
}

} // namespace ieee695
