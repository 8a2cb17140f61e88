/*
 * Finds an address in three steps: the top 11 bits choose a block, the next 9 a page and the next
 * 5 a line, whose bit in the page's valid word tells whether it has been read. getPointer fills on
 * demand, creating block and page and calling the virtual readLines for a missing line, while
 * getValidLength only looks. Page pointer and valid word are read together: a clear bit means the
 * line is still to be read, and set bits without a page mark it unreadable.
 */
#include "KivDataSrc/OrvMemCache.h"

#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <strings.h>

#include "KivDataSrc/KivDataSrc.h"
#include "core/KivAssert.h"

namespace {

std::uint32_t pageIndex(std::uint32_t address) {
    return (address >> 12) & 0x1FF;
}

std::uint32_t lineIndex(std::uint32_t address) {
    return (address >> 7) & 0x1F;
}

} // namespace

// By now virtual calls no longer reach a derived class, so pages still held here are freed by this
// class's freePages.
OrvMemCacheBase::~OrvMemCacheBase() {
    OrvMemCacheBase::clear(nullptr, 0);
}

// Returns null when the block is absent and create is false, or when memory runs out. Table and
// blocks start zeroed, which means no pages and no valid lines.
OrvMemCacheBase::Block* OrvMemCacheBase::blockOf(std::uint32_t address, bool create) {
    if (table_ == nullptr) {
        if (!create)
            return nullptr;
        table_ = new (std::nothrow) Block*[blockCount]();
        if (table_ == nullptr)
            return nullptr;
    }
    Block*& block = table_[address >> 21];
    if (block == nullptr && create)
        block = new (std::nothrow) Block{};
    return block;
}

std::uint8_t* OrvMemCacheBase::getPointer(std::uint32_t address, std::uint32_t) {
    Block* block = blockOf(address, true);
    if (block == nullptr)
        return nullptr;
    const std::uint32_t page = pageIndex(address);
    const std::uint32_t line = lineIndex(address);
    std::uint32_t& valid = block->valid[page];
    std::uint8_t*& data = block->pages[page];
    if (data == nullptr) {
        // A valid bit without a page is the unreadable mark, so the call fails here without
        // another read.
        if ((valid & (1u << line)) != 0)
            return nullptr;
        data = allocPages(1, zeroNewPages_ != 0);
        if (data == nullptr)
            return nullptr;
    }
    if ((valid & (1u << line)) != 0)
        return data + (address & 0xFFF);
    // Just the line holding the address is read: for 0x12345678 it goes to offset 0x600 of the
    // page, from address 0x12345600.
    const std::uint32_t lines = readLines(data + (address & 0xF80), address & ~0x7Fu, 1);
    // A count that would run past the page's last line is treated like a failed read, as the
    // shifts below would leave the valid word.
    if (lines < 1 || lines > linesPerPage - line) {
        valid = unreadable;
        // This also drops lines of the page that were read earlier, so pointers into it from
        // former calls are no longer valid.
        freePages(data, 1);
        data = nullptr;
        return nullptr;
    }
    for (std::uint32_t i = 0; i < lines; ++i)
        valid |= 1u << (line + i);
    return data + (address & 0xFFF);
}

std::uint32_t OrvMemCacheBase::getValidLength(std::uint32_t address) {
    Block* block = blockOf(address, false);
    if (block == nullptr)
        return 0;
    // The run of valid lines from the address's line upwards.
    const std::uint32_t lines =
        static_cast<std::uint32_t>(std::countr_one(block->valid[pageIndex(address)] >> lineIndex(address)));
    if (lines == 0)
        return 0;
    // With one valid line and address 0x12345678, 128 - 0x78 leaves 8 bytes.
    return ORVMEMCACHE_L2_RD_SIZE * lines - (address & 0x7F);
}

std::int32_t OrvMemCacheBase::clear(const char* options, std::uint32_t) {
    if (table_ == nullptr)
        return 0;
    // The word counts anywhere in the options. It keeps the allocated pages for refilling and
    // clears just their valid bits, which also lets unreadable pages be tried again.
    const bool keep = options != nullptr && std::string_view(options).find("keep") != std::string_view::npos;
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        Block* block = table_[b];
        if (block == nullptr)
            continue;
        std::memset(block->valid, 0, sizeof block->valid);
        if (keep)
            continue;
        for (std::uint8_t* page : block->pages)
            if (page != nullptr)
                freePages(page, 1);
        delete block;
        table_[b] = nullptr;
    }
    if (!keep) {
        delete[] table_;
        table_ = nullptr;
    }
    return 0;
}

std::uint32_t OrvMemCacheBase::readLines(std::uint8_t* destination, [[maybe_unused]] std::uint32_t address,
                                         std::uint32_t lines) {
    const std::uint32_t size = ORVMEMCACHE_L2_RD_SIZE;
    const std::uint32_t end = lines * size;
    KIV_ASSERT((address % size) == 0 && "(a % rs) == 0");
    // A sum of exactly 0 is allowed, since the last line, at 0xFFFFFF80, ends where the address
    // space wraps.
    KIV_ASSERT((address + lines * size > address || address + lines * size == 0) &&
               "a + n * rs > a || a + n * rs == 0");
    KIV_ASSERT((end == 0 || (address / ORVMEMCACHE_L2_SIZE) == ((address + end - 1) / ORVMEMCACHE_L2_SIZE)) &&
               "en == 0 || (a / ORVMEMCACHE_L2_SIZE) == ((a + n * rs - 1) / ORVMEMCACHE_L2_SIZE)");
    // The counter runs on across calls, so a line that is read again gets different words.
    for (std::uint32_t i = 0; i + 4 <= end; i += 4, ++pattern_)
        std::memcpy(destination + i, &pattern_, 4);
    return lines;
}

std::uint8_t* OrvMemCacheBase::allocPages(std::uint32_t pages, bool zero) {
    auto* memory = new (std::nothrow) std::uint8_t[std::size_t(pages) * ORVMEMCACHE_L2_SIZE];
    if (memory != nullptr && zero)
        std::memset(memory, 0, std::size_t(pages) * ORVMEMCACHE_L2_SIZE);
    return memory;
}

// Must match allocPages: a class that overrides one has to override the other.
void OrvMemCacheBase::freePages(std::uint8_t* memory, std::uint32_t) {
    delete[] memory;
}

OrvMemCacheDataSrc* OrvMemCacheDataSrc::create() {
    return new (std::nothrow) OrvMemCacheDataSrc;
}

void OrvMemCacheDataSrc::destroy(OrvMemCacheDataSrc* cache) {
    if (cache == nullptr)
        return;
    // Done while the object is still whole. The base destructor's own clear then finds no table
    // and returns at once.
    cache->clear(nullptr, 0);
    delete cache;
}

bool OrvMemCacheDataSrc::link(const char* interfaceName, void* object) {
    if (interfaceName == nullptr || ::strcasecmp(interfaceName, "KivDataSrc") != 0)
        return false;
    // The pointer passes through void*, so the caller must have converted it from a KivDataSrc*.
    // The source is not owned: destroy leaves it alone.
    source_ = static_cast<KivDataSrc*>(object);
    return true;
}

std::uint32_t OrvMemCacheDataSrc::readLines(std::uint8_t* destination, std::uint32_t address,
                                            std::uint32_t lines) {
    const std::uint32_t size = lines * ORVMEMCACHE_L2_RD_SIZE;
    KIV_ASSERT((address % ORVMEMCACHE_L2_RD_SIZE) == 0 && "(a % ORVMEMCACHE_L2_RD_SIZE) == 0");
    KIV_ASSERT((address + size > address || address + size == 0) && "a + rs > a || a + rs == 0");
    KIV_ASSERT(
        (size == 0 || (address / ORVMEMCACHE_L2_SIZE) == ((address + size - 1) / ORVMEMCACHE_L2_SIZE)) &&
        "rs == 0 || (a / ORVMEMCACHE_L2_SIZE) == ((a + rs - 1) / ORVMEMCACHE_L2_SIZE)");
    // Without a source nothing can be read: the line, and with it the page, is unreadable.
    if (source_ == nullptr)
        return 0;
    // All or nothing: a failed read counts as no lines, which makes getPointer mark the page
    // unreadable.
    return kivDataSrcSucceeded(source_->readData(address, size, destination, 0)) ? lines : 0;
}
