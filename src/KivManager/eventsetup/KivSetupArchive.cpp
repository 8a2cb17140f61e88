/*
 * Turns a KivSetupContent into archive bytes and back. writeSetupArchive and readSetupArchive go
 * through the same fields in the same order, and since the format has no field tags, a change to
 * one must be matched in the other. The writer appends to a byte vector; the reader moves at_
 * forward through a span and tests left() before it takes bytes. A failed read returns false up
 * through the callers, and the reader keeps the first error text.
 */
#include "KivManager/eventsetup/KivSetupArchive.h"

namespace {

constexpr std::uint32_t formatVersion = 1;
constexpr std::uint8_t longPrefix = 0xFF;
constexpr std::uint16_t widePrefix = 0xFFFE;
constexpr std::uint16_t hugePrefix = 0xFFFF;

} // namespace

KivSetupContent KivSetupContent::defaultSetup() {
    KivSetupContent content;
    content.connections.push_back({"imm", "tron"});
    return content;
}

void KivSetupArchiveWriter::putU32(std::uint32_t value) {
    // The lowest byte goes first: 0x12345678 is stored as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void KivSetupArchiveWriter::putString(const std::string& text) {
    const std::size_t length = text.size();
    if (length < longPrefix) {
        bytes_.push_back(static_cast<std::uint8_t>(length));
    } else {
        bytes_.push_back(longPrefix);
        // Lengths up to 254 take the single byte above. 300 is written as FF 2C 01, and 65533 is
        // the last length that fits the word. 65534 would read back as the mark for 16-bit
        // characters, so it and longer ones get FF FF FF and a 32-bit length.
        const std::uint16_t word = length < widePrefix ? static_cast<std::uint16_t>(length) : hugePrefix;
        bytes_.push_back(static_cast<std::uint8_t>(word));
        bytes_.push_back(static_cast<std::uint8_t>(word >> 8));
        if (word == hugePrefix)
            putU32(static_cast<std::uint32_t>(length));
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

bool KivSetupArchiveReader::fail(const char* text) {
    // Only the first error is kept, as it is the one nearest the cause. The constant false lets
    // callers write "return fail(...)".
    if (error_.empty())
        error_ = text;
    return false;
}

bool KivSetupArchiveReader::getU32(std::uint32_t& value) {
    // The test comes before any byte is taken, so a failed read leaves both the position and value
    // unchanged.
    if (left() < 4)
        return fail("The setup file ends early");
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes_[at_++]) << (8 * i);
    return true;
}

bool KivSetupArchiveReader::getLength(std::uint32_t& length, bool& wide) {
    if (left() < 1)
        return fail("The setup file ends early");
    const std::uint8_t first = bytes_[at_++];
    if (first != longPrefix) {
        length = first;
        return true;
    }
    if (left() < 2)
        return fail("The setup file ends early");
    const auto word = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    if (word == widePrefix) {
        // A string of 16-bit characters announces itself once, then comes its own length.
        if (wide)
            return fail("The setup file holds a damaged text");
        // Setting wide before the recursion limits it to one level, because a second mark is then
        // refused.
        wide = true;
        return getLength(length, wide);
    }
    if (word != hugePrefix) {
        length = word;
        return true;
    }
    return getU32(length);
}

bool KivSetupArchiveReader::getString(std::string& text) {
    std::uint32_t length = 0;
    bool wide = false;
    if (!getLength(length, wide))
        return false;
    // The doubling is done in 64 bits: a wide length of 0x80000000 would become 0 in 32 bits and
    // pass the check below. That check must also precede reserve, so that a damaged length cannot
    // ask for a huge buffer.
    const std::uint64_t size = wide ? std::uint64_t{length} * 2 : length;
    if (size > left())
        return fail("The setup file holds a text longer than the file");
    text.clear();
    text.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (wide) {
            const auto c = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
            // The text keeps one byte per character, so a 16-bit character above 0xFF becomes '?'.
            text.push_back(c < 0x100 ? static_cast<char>(c) : '?');
            at_ += 2;
        } else {
            text.push_back(static_cast<char>(bytes_[at_++]));
        }
    }
    return true;
}

std::vector<std::uint8_t> writeSetupArchive(const KivSetupContent& content) {
    KivSetupArchiveWriter out;
    out.putU32(formatVersion);
    out.putString(content.description);
    out.putU32(content.counter1);
    out.putU32(content.counter2);
    out.putU32(content.traceCount);
    out.putU32(content.reserved);
    out.putU32(static_cast<std::uint32_t>(content.connections.size()));
    for (const KivSetupConnection& connection : content.connections) {
        out.putString(connection.source);
        out.putString(connection.sink);
    }
    // The lists carry no index in the file; their place in the array, the order of the List enum,
    // identifies them.
    for (const std::vector<KivSetupRange>& list : content.ranges) {
        out.putU32(static_cast<std::uint32_t>(list.size()));
        for (const KivSetupRange& range : list) {
            out.putString(range.low);
            out.putString(range.high);
        }
    }
    out.putU32(content.hiActive != 0 ? 1 : 0);
    out.putU32(content.risingEdge != 0 ? 1 : 0);
    // bytes() returns a reference, so without the move the whole vector would be copied.
    return std::move(out.bytes());
}

bool readSetupArchive(std::span<const std::uint8_t> bytes, KivSetupContent& content, std::string& error) {
    KivSetupArchiveReader in(bytes);
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    // Each entry takes at least two bytes, so a count beyond half of what is left is damage, and
    // nothing is reserved for it.
    const auto countFits = [&](std::uint32_t n) { return std::uint64_t{n} * 2 <= in.left(); };
    // The chain stops at the first failed read, so later fields are not filled from a wrong
    // position.
    bool ok = in.getU32(version) && in.getString(content.description) && in.getU32(content.counter1) &&
              in.getU32(content.counter2) && in.getU32(content.traceCount) && in.getU32(content.reserved) &&
              in.getU32(count);
    // The two texts of an entry need one length byte each, so with 10 bytes left a count of 5
    // passes and 6 is refused.
    if (ok && !countFits(count)) {
        error = "The setup file holds more connections than it has room for";
        return false;
    }
    content.connections.clear();
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        KivSetupConnection connection;
        ok = in.getString(connection.source) && in.getString(connection.sink);
        if (ok)
            content.connections.push_back(std::move(connection));
    }
    for (std::vector<KivSetupRange>& list : content.ranges) {
        list.clear();
        // The assignment inside the condition is intended: it reads this list's count and records
        // the outcome in ok for the code after the loop.
        if (!ok || !(ok = in.getU32(count)))
            break;
        if (!countFits(count)) {
            error = "The setup file holds more ranges than it has room for";
            return false;
        }
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            KivSetupRange range;
            ok = in.getString(range.low) && in.getString(range.high);
            if (ok)
                list.push_back(std::move(range));
        }
    }
    ok = ok && in.getU32(content.hiActive) && in.getU32(content.risingEdge);
    // Booleans: whatever else a file holds there means true, as it is written back.
    content.hiActive = content.hiActive != 0 ? 1 : 0;
    content.risingEdge = content.risingEdge != 0 ? 1 : 0;
    // Reader errors are handed over here; the count checks above set their own text and return
    // directly, as the reader knows nothing of them.
    if (!ok)
        error = in.error();
    return ok;
}
