/*
 * Loads a raw image into one contiguous block, either from a stream or from a generator that a
 * tagged file name drives. Both paths clip to the caller's window before they fill in the bytes,
 * and record size, base and offset. A size of 0 means no block, so the accessors then refuse or
 * leave their outputs alone.
 */
#include "KivDataSrc/BinCode.h"

#include <cctype>
#include <fstream>
#include <new>

#include "core/TxtScan.h"

namespace {

constexpr const char* TestImageTag = "-testbin-:";

// The number after "key=" in the parameters of a test image, when the key is there.
bool testParameter(const std::string& text, char key, std::uint32_t& value) {
    const char pattern[3] = {key, '=', 0};
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        // Part of a longer word, not the key: "ba=3" sets no a.
        if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])))
            continue;
        std::string rest = text.substr(at + 2);
        std::size_t stop = rest.find_first_of(",; ");
        if (stop != std::string::npos)
            rest.resize(stop);
        TxtScan scan(rest.c_str(), static_cast<std::int32_t>(rest.size()));
        // value is written only after a number was found, so the caller's default survives a
        // missing or malformed one.
        if (scan.GetToken() != TxtDecimal && scan.kind != TxtNumber)
            return false;
        value = static_cast<std::uint32_t>(scan.value.number);
        return true;
    }
    return false;
}

} // namespace

BinCode::BinCode() = default;
BinCode::~BinCode() = default;

bool BinCode::openFile(const char* name, std::uint32_t base) {
    if (!takeName(name))
        return false;
    // The real file wins: the tag counts only when no file of that name exists.
    if (!fileExists()) {
        if (fileName_.find(TestImageTag) != std::string::npos)
            return makeTestImage(fileName_, base);
        report("The flash image file " + quoted(fileName_) + " cannot be found.");
        return false;
    }
    std::ifstream input;
    if (!openInput(input, true))
        return false;
    return openStream(input, base);
}

bool BinCode::openStream(std::istream& input, std::uint32_t base) {
    // Emptied before anything can fail, so a failed load leaves no block from an earlier one.
    data_.clear();
    size_ = 0;
    fileOffset_ = 0;
    input.seekg(0, std::ios::end);
    std::streamoff length = input.tellg();
    if (length < 0)
        length = 0;
    // Files of 4 GB or more cannot be placed in the address space whole; the clip keeps what fits.
    std::uint32_t fileSize = length > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    Clipped kept = clipToWindow(base, fileSize);
    base_ = kept.start;
    try {
        data_.resize(kept.size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Finding the length may have left error flags that would make the seek and read fail.
    input.clear();
    input.seekg(kept.skip, std::ios::beg);
    input.read(reinterpret_cast<char*>(data_.data()), kept.size);
    if (static_cast<std::uint32_t>(input.gcount()) < kept.size) {
        report(std::string("The flash image ") +
               (fileName_.empty() ? "" : "file " + quoted(fileName_) + " ") + "cannot be read.");
        data_.clear();
        return false;
    }
    size_ = kept.size;
    fileOffset_ = kept.skip;
    return true;
}

bool BinCode::makeTestImage(const std::string& name, std::uint32_t base) {
    std::string parameters = name.substr(name.find(TestImageTag) + std::string(TestImageTag).size());
    std::uint32_t address = base, size = 16, value = 1, increment = 1, period = 0;
    testParameter(parameters, 'a', address);
    testParameter(parameters, 's', size);
    testParameter(parameters, 'v', value);
    testParameter(parameters, 'i', increment);
    testParameter(parameters, 'c', period);
    // With the period equal to the size, the extra step below never comes, since n stays under the
    // size.
    if (period == 0)
        period = size;
    if (size >= 0x10000000)
        return false;
    Clipped kept = clipToWindow(address, size);
    data_.assign(kept.size, 0);
    size_ = kept.size;
    base_ = kept.start;
    fileOffset_ = kept.skip;
    // The generator runs over the whole image, so a window keeps the bytes it would have had.
    std::uint8_t byte = static_cast<std::uint8_t>(value);
    for (std::uint32_t n = 0; n < kept.skip + kept.size; ++n) {
        if (n >= kept.skip)
            data_[n - kept.skip] = byte;
        byte = static_cast<std::uint8_t>(byte + increment);
        // With v=1, i=1, c=2 and s=6 the bytes are 1, 2, 3, 5, 6, 8: the extra step falls after n
        // = 2 and n = 4.
        if (n != 0 && period != 0 && n % period == 0)
            byte = static_cast<std::uint8_t>(byte + increment);
    }
    return true;
}

void BinCode::getRange(std::uint32_t& first, std::uint32_t& last) const {
    if (!size_)
        return;
    first = base_;
    // Inclusive. For 0x100 bytes at 0xFFFFFF00 the sum wraps to 0 and the subtraction brings it
    // back to 0xFFFFFFFF, the true last address.
    last = base_ + size_ - 1;
}

void BinCode::getBlock(std::uint32_t index, std::uint32_t& kind, std::uint32_t& start, std::uint32_t& size,
                       std::uint32_t& width) const {
    if (index >= getBlockCount())
        return;
    kind = 0;
    start = base_;
    size = size_;
    width = accessWidth_;
}

const std::uint8_t* BinCode::getData(std::uint32_t index, std::uint32_t offset, std::uint32_t length) const {
    // Added in 64 bits: offset 0xFFFFFFFF with length 2 would otherwise wrap to 1 and pass.
    if (index >= getBlockCount() || std::uint64_t{offset} + length > size_)
        return nullptr;
    return data_.data() + offset;
}
