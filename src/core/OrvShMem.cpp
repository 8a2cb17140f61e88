#include "core/OrvShMem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr const char* defaultName = "OrvShMem";
constexpr std::size_t sizeWord = 4;

std::uint32_t readWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeWord(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

OrvShMem* OrvShMem::Open(const char* name, int32_t size) {
    std::string blockName = name && *name ? name : defaultName;
    std::string mutexName = blockName + "-mutex";
    std::unique_ptr<OrvShMem> block(new OrvShMem);

    if (size > 0) {
        bool existed = false;
        if (!block->mutex_.create(mutexName, true, &existed) || existed)
            return nullptr;
        std::size_t wanted = static_cast<std::size_t>(size) + sizeWord;
        // A mapping can outlive its mutex for a moment; one smaller than asked for cannot hold the data.
        if (!block->mapping_.create(blockName, wanted) || block->mapping_.size() < wanted)
            return nullptr;
        writeWord(block->mapping_.data(), static_cast<std::uint32_t>(size));
        block->size_ = size;
        return block.release();
    }

    if (!block->mutex_.open(mutexName) || !block->mapping_.open(blockName))
        return nullptr;
    // The size word comes from another process: it must describe no more than the mapping holds.
    if (block->mapping_.size() < sizeWord)
        return nullptr;
    std::uint32_t stored = readWord(block->mapping_.data());
    if (stored > block->mapping_.size() - sizeWord || stored > INT32_MAX)
        return nullptr;
    block->size_ = static_cast<int32_t>(stored);
    return block.release();
}

void* OrvShMem::Data(OrvShMem* block) {
    return block ? block->mapping_.data() + sizeWord : nullptr;
}

int32_t OrvShMem::Size(OrvShMem* block) {
    return block ? block->size_ : 0;
}

void* OrvShMem::Lock(OrvShMem* block, int32_t timeoutMs) {
    if (!block)
        return nullptr;
    switch (block->mutex_.lock(timeoutMs < 0 ? -1 : timeoutMs)) {
    case platform::NamedMutex::Wait::Acquired:
        return Data(block);
    case platform::NamedMutex::Wait::Abandoned:
        // The owner died inside its update. This call reports the failure; the mutex is given back so
        // that the next lock succeeds instead of leaving every instance waiting on a dead owner.
        block->mutex_.unlock();
        return nullptr;
    case platform::NamedMutex::Wait::TimedOut:
    case platform::NamedMutex::Wait::Failed:
        break;
    }
    return nullptr;
}

void OrvShMem::Unlock(OrvShMem* block) {
    if (block)
        block->mutex_.unlock();
}

void OrvShMem::Close(OrvShMem* block) {
    delete block;
}
