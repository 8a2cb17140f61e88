#pragma once
// The memory line cache: OrvMemCache answers the cache interface neutrally, OrvMemCacheBase keeps the
// page tables over the whole 32-bit space (4 KB pages filled in 128-byte lines, allocated only where
// memory was read) and OrvMemCacheDataSrc fills the lines from a linked data source. A line that cannot
// be read makes its whole page unreadable, so that repeated reads of absent memory fail at once until
// the cache is cleared. Not thread-safe: the owner serialises every use.

#include <bit>
#include <cstdint>

#include "KivDataSrc/IOrvMemCache.h"

class KivDataSrc;

constexpr std::uint32_t ORVMEMCACHE_L2_RD_SIZE = 128; // line
constexpr std::uint32_t ORVMEMCACHE_L2_SIZE = 4096;   // page

class OrvMemCache : public IOrvMemCache {
public:
    OrvMemCache() = default;
    OrvMemCache(const OrvMemCache&) = delete;
    OrvMemCache& operator=(const OrvMemCache&) = delete;

    const char* InterfaceName() override { return "IOrvMemCache"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvMemCache"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    bool link(const char*, void*) override { return false; }
    std::int32_t clear(const char*, std::uint32_t) override { return 0; }
    void reserved9() override {}
    std::int32_t Execute(const char*, void*) override { return 0; }
    std::int32_t reserved11(void*, void*, void*) override { return 0; }
    std::int32_t reserved12() override { return 0; }
    void reserved13() override {}
    void OnEvent(std::int32_t, std::intptr_t) override {}
    std::uint8_t* getPointer(std::uint32_t, std::uint32_t) override { return nullptr; }
    std::uint32_t getValidLength(std::uint32_t) override { return 0; }
    std::int32_t reserved17(void*) override { return -1; }

protected:
    virtual ~OrvMemCache() = default;
};

class OrvMemCacheBase : public OrvMemCache {
public:
    static constexpr std::uint32_t linesPerPage = ORVMEMCACHE_L2_SIZE / ORVMEMCACHE_L2_RD_SIZE;
    static constexpr std::uint32_t pagesPerBlock = 512;
    static constexpr std::uint32_t blockCount = 2048;
    static constexpr std::uint32_t unreadable = 0xFFFFFFFFu;

    OrvMemCacheBase() = default;
    ~OrvMemCacheBase() override;

    std::int32_t clear(const char* options, std::uint32_t flags) override;
    std::uint8_t* getPointer(std::uint32_t address, std::uint32_t count) override;
    std::uint32_t getValidLength(std::uint32_t address) override;

    // The cached bytes at the address and, in length, how many follow in its run of valid lines; null
    // when the address's line is not cached. Reads nothing, so a hit costs no call.
    const std::uint8_t* cachedRun(std::uint32_t address, std::uint32_t& length) const {
        if (table_ == nullptr)
            return nullptr;
        const Block* block = table_[address >> 21];
        if (block == nullptr)
            return nullptr;
        const std::uint32_t page = (address >> 12) & (pagesPerBlock - 1);
        const std::uint8_t* data = block->pages[page];
        const auto lines =
            static_cast<std::uint32_t>(std::countr_one(block->valid[page] >> ((address >> 7) & 0x1F)));
        if (data == nullptr || lines == 0)
            return nullptr;
        length = ORVMEMCACHE_L2_RD_SIZE * lines - (address & (ORVMEMCACHE_L2_RD_SIZE - 1));
        return data + (address & (ORVMEMCACHE_L2_SIZE - 1));
    }

    // Reads whole lines of one page into the destination; the number of lines read. This one writes a
    // counting test pattern; a cache over a source reads the source.
    virtual std::uint32_t readLines(std::uint8_t* destination, std::uint32_t address, std::uint32_t lines);
    virtual std::uint8_t* allocPages(std::uint32_t pages, bool zero);
    virtual void freePages(std::uint8_t* memory, std::uint32_t pages);

private:
    // A second-level block: the data-page pointers (pointer-sized here), then their valid words.
    struct Block {
        std::uint8_t* pages[pagesPerBlock];
        std::uint32_t valid[pagesPerBlock];
    };

    Block* blockOf(std::uint32_t address, bool create);

    std::uint32_t zeroNewPages_ = 1;
    Block** table_ = nullptr;
    std::uint32_t pattern_ = 0; // the test pattern's counter
};

class OrvMemCacheDataSrc : public OrvMemCacheBase {
public:
    // Null when memory is exhausted.
    static OrvMemCacheDataSrc* create();
    // Clears and deletes the cache; null is accepted.
    static void destroy(OrvMemCacheDataSrc* cache);

    // Takes the object as the source when the name is "KivDataSrc" (any case).
    bool link(const char* interfaceName, void* object) override;
    // Without a linked source nothing is read.
    std::uint32_t readLines(std::uint8_t* destination, std::uint32_t address, std::uint32_t lines) override;

    KivDataSrc* source() const { return source_; }

protected:
    OrvMemCacheDataSrc() = default;
    ~OrvMemCacheDataSrc() override = default;

private:
    KivDataSrc* source_ = nullptr;
};
