#include "Filverto/coff/CoffHeaderBase.h"

#include "Filverto/coff/CoffDamage.h"
#include "KivFiles/CoffBytes.h"
#include "KivFiles/FilePaths.h"
#include "platform/UserFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>

const char* CoffHeaderBase::stringAt(std::uint32_t offset) const {
    // The last byte is the NUL put behind the table, so every offset inside ends in it at the latest.
    if (strings_.empty() || offset >= strings_.size() - 1) {
        namesOutside_ = namesOutside_ || !strings_.empty();
        return "";
    }
    return strings_.data() + offset;
}

bool CoffHeaderBase::seek(std::uint32_t offset) {
    position_ = offset;
    return true;
}

bool CoffHeaderBase::read(void* buffer, std::size_t size) {
    if (!readAt(position_, size, buffer))
        return false;
    position_ += size;
    return true;
}

bool CoffHeaderBase::readAt(std::uint64_t offset, std::size_t size, void* buffer) {
    const std::uint8_t* bytes = bytesAt(offset, size);
    if (!bytes)
        return false;
    if (size)
        std::memcpy(buffer, bytes, size);
    position_ = offset + size;
    return true;
}

const std::uint8_t* CoffHeaderBase::bytesAt(std::uint64_t offset, std::size_t size) const {
    if (offset > image_.size() || size > image_.size() - offset)
        return nullptr;
    return image_.data() + offset;
}

void CoffHeaderBase::setImage(std::vector<std::uint8_t> image) {
    image_ = std::move(image);
    position_ = 0;
}

bool CoffHeaderBase::loadFile(const std::string& fileName) {
    startOpen();
    fileName_ = fileName;
    std::ifstream in;
    if (!platform::openFileForReading(in, hostFileName(fileName), std::ios::binary))
        return false;
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    position_ = 0;
    return !in.bad();
}

std::vector<std::uint8_t> CoffHeaderBase::fileStart(const std::string& fileName, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::ifstream in;
    if (!platform::openFileForReading(in, hostFileName(fileName), std::ios::binary))
        return {};
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

void CoffHeaderBase::startOpen() {
    openError_ = nullptr;
    namesOutside_ = false;
    strings_.clear();
}

bool CoffHeaderBase::readStringTable(std::uint32_t symbolOffset, std::uint32_t symbolCount, bool bigEndian) {
    const std::uint64_t at = coffStringTableOffset(symbolOffset, symbolCount);
    if (symbolCount != 0 && at > image_.size()) {
        openError_ = coffDamage::SymbolTable;
        return false;
    }
    std::uint32_t size = 4;
    std::uint8_t raw[4] = {0, 0, 0, 0};
    // A file may end with its symbol table, without the size field of an empty string table; a size
    // field that is there in part is a file cut short.
    if (symbolCount != 0 && at < image_.size()) {
        if (!readAt(at, 4, raw)) {
            openError_ = coffDamage::StringTable;
            return false;
        }
        size = coffGet32(raw, bigEndian);
    }
    // A size below its own four bytes still leaves room for the size field that offsets count from.
    if (size < 4)
        size = 4;
    if (size > 4 && !bytesAt(at + 4, size - 4)) {
        openError_ = coffDamage::StringTable;
        return false;
    }
    strings_.assign(std::size_t(size) + 1, '\0');
    std::memcpy(strings_.data(), raw, 4);
    if (size > 4)
        std::memcpy(strings_.data() + 4, image_.data() + at + 4, size - 4);
    return true;
}
