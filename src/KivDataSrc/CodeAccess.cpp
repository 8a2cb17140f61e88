/*
 * Holds what the image readers share: window clipping, message output, file opening and copying
 * out of a block, plus the factory that picks a reader by format. takeName has to run before
 * fileExists and openInput, which work on the stored name.
 */
#include "KivDataSrc/CodeAccess.h"

#include <cstring>
#include <filesystem>
#include <strings.h>

#include "KivDataSrc/BinCode.h"
#include "KivDataSrc/HexCode.h"
#include "KivDataSrc/MsBinCode.h"
#include "KivDataSrc/SrecCode.h"
#include "platform/UserFiles.h"

CodeAccess::CodeAccess() = default;
CodeAccess::~CodeAccess() = default;

bool CodeAccess::readData(std::uint32_t index, void* destination, std::uint32_t offset,
                          std::uint32_t length) const {
    const std::uint8_t* data = getData(index, offset, length);
    if (!data)
        return false;
    // With no length, destination may be null, which memcpy does not accept even then.
    if (length)
        std::memcpy(destination, data, length);
    return true;
}

bool CodeAccess::setAccessWidth(std::uint32_t width) {
    if (width != 0 && width != 1 && width != 2 && width != 4)
        return false;
    accessWidth_ = width;
    return true;
}

std::uint32_t CodeAccess::getAccessWidth() const {
    // Width 0 is accepted as unset and reads back as 1.
    return accessWidth_ ? accessWidth_ : 1;
}

CodeAccess::Clipped CodeAccess::clipToWindow(std::uint32_t start, std::uint32_t size) const {
    // An empty block has no last address; with start 0 the subtraction below would wrap.
    if (size == 0)
        return {start, 0, 0};
    // Cut to the window first: a block that runs past the end of the address space (a large file placed
    // high) still gives what lies inside the window, and nothing outside it is ever kept.
    std::uint64_t first = start;
    std::uint64_t last = first + size - 1;
    std::uint32_t skip = 0;
    // With the window 0x1080 to 0x10BF, a block of 0x100 bytes at 0x1000 drops 0x80 leading bytes
    // and keeps 0x40 from 0x1080.
    if (first < windowLow_) {
        skip = windowLow_ - start;
        // The whole block lies below the window, so nothing is kept.
        if (skip >= size)
            return {windowLow_, 0, skip};
        first = windowLow_;
    }
    if (last > windowHigh_) {
        if (first > windowHigh_)
            return {static_cast<std::uint32_t>(first), 0, skip};
        last = windowHigh_;
    }
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first + 1), skip};
}

void CodeAccess::report(const std::string& text) const {
    if (messages_)
        *messages_ << text << '\n';
}

bool CodeAccess::takeName(const char* name) {
    if (!name) {
        report("A flash image file name is not defined.");
        return false;
    }
    fileName_ = name;
    return true;
}

bool CodeAccess::fileExists() const {
    std::error_code error;
    // The error_code overload reports trouble without throwing; a path that cannot be examined
    // counts as absent.
    return std::filesystem::exists(fileName_, error);
}

bool CodeAccess::openInput(std::ifstream& input, bool binary) const {
    if (!platform::openFileForReading(input, fileName_,
                                      binary ? std::ios::in | std::ios::binary : std::ios::in)) {
        report("The flash image file " + quoted(fileName_) + " cannot be opened.");
        return false;
    }
    return true;
}

std::unique_ptr<CodeAccess> createCodeAccess(const char* fileName, const char* format) {
    std::string kind;
    if (!format || !*format || strcasecmp(format, "auto") == 0) {
        if (!fileName)
            return nullptr;
        std::string extension = std::filesystem::path(fileName).extension().string();
        // No extension, or a bare dot as in "image.", names no format.
        if (extension.size() < 2)
            return nullptr;
        kind = extension.substr(1);
    } else {
        kind = format;
    }
    const char* name = kind.c_str();
    // Case does not matter, so FW.HEX gets the hex reader.
    if (strcasecmp(name, "bin") == 0)
        return std::make_unique<BinCode>();
    if (strcasecmp(name, "hex") == 0)
        return std::make_unique<HexCode>();
    if (strcasecmp(name, "srec") == 0)
        return std::make_unique<SrecCode>();
    if (strcasecmp(name, "msbin") == 0)
        return std::make_unique<MsBinCode>();
    return nullptr;
}
