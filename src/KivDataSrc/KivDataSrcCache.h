#pragma once
// A data source in front of another that answers repeated reads without going to the target again.
// Ages, not writes, make it forget: before every read it asks the source for the data age of the range
// and drops everything when that moved. Writes, fills and attribute calls pass straight through.
//
// Byte-addressed sources are served from a memory line cache; sources with larger elements from one
// window of units with a valid flag each, which every request widens by a small prefetch so that
// stepping through memory costs one target access per block.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "KivDataSrc/KivDataSrc.h"
#include "core/KivGate.h"

class OrvMemCacheDataSrc;

class KivDataSrcCache : public KivDataSrc {
public:
    static constexpr std::uint32_t defaultCapacity = 10240;
    static constexpr std::uint32_t noPrefetch = 0x80; // readData flag

    struct Statistics {
        std::uint32_t unitsRequested = 0;
        std::uint32_t readRequests = 0;
        std::uint32_t unitsPastCache = 0;
        std::uint32_t requestsPastCache = 0;
    };

    // size: the window's capacity in units; 0 or less for the default. The creator connects the source
    // gate, named by the cache's name followed by "-dataSrc".
    KivDataSrcCache(std::string_view name, std::int32_t size, std::uint32_t elementSize,
                    std::uint32_t byteOrder);
    ~KivDataSrcCache() override;

    KivGate<KivDataSrc>& sourceGate() { return source_; }

    // Forgets everything cached.
    void invalidate();
    // Makes the window cover [start, start + length): 0 done, 1 longer than the capacity (nothing done),
    // -1 a read failed. The caller serialises it with the cache's reads.
    std::int32_t fetch(std::uint32_t start, std::uint32_t length, std::uint32_t flags);

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
    std::int32_t fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                          std::uint32_t patternLength, std::uint32_t flags, std::uint32_t noNotify) override;
    std::int32_t findData(std::uint32_t address, std::uint32_t count, const void* pattern,
                          std::uint32_t patternLength, std::uint32_t flags, std::uint32_t* found) override;
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override;
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override;
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override;
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override;
    std::int32_t setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::int32_t clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::uint16_t getAttrMask(std::int32_t index) override;
    std::uint16_t getServicedMapping() override { return 0; }
    std::uint32_t getDataKivAsk(std::uint32_t address, std::uint32_t count) override;
    std::uint32_t getAttrKivAsk(std::uint32_t address, std::uint32_t count) override;

    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t windowBase() const { return base_; }
    std::uint32_t windowCount() const { return count_; }
    std::uint32_t requestOffset() const { return offset_; }
    bool windowUnitValid(std::uint32_t index) const { return index < capacity_ && validFlags()[index] != 0; }
    Statistics statistics() const;
    bool hasLineCache() const { return lines_ != nullptr; }

private:
    struct WindowMove;

    // The window moved as planned: kept units in their new place, the gap marked invalid.
    void moveWindow(const WindowMove& move);
    // The planned ranges read from the source into the window: 0 done, -1 a read failed.
    std::int32_t readMoved(const WindowMove& move, std::uint32_t flags);
    std::uint8_t* data() const { return window_.get(); }
    std::uint8_t* validFlags() const { return window_.get() + std::size_t(capacity_) * getElementSize(); }
    void invalidateLocked();
    // Drops the cache and logs that the source could not be reached.
    void lostSource(const char* text);
    // Passes a call on to the source; without a key the cache is dropped, the text logged and failed
    // answered.
    template <class Call> auto forward(const char* text, int failed, Call call) {
        using Result = decltype(call(std::declval<KivDataSrc&>()));
        KivKey<KivDataSrc> source{source_};
        if (!source) {
            lostSource(text);
            return static_cast<Result>(failed);
        }
        return call(*source);
    }
    std::int32_t readLines(KivDataSrc& source, std::uint32_t address, std::uint32_t count,
                           std::uint8_t* buffer);

    KivGate<KivDataSrc> source_;
    std::uint32_t lastAge_ = 0;
    std::uint32_t capacity_ = 0;
    std::unique_ptr<std::uint8_t[]> window_; // capacity units of data, then capacity valid flags
    std::uint32_t base_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t offset_ = 0;
    Statistics statistics_;
    mutable std::mutex mutex_;
    OrvMemCacheDataSrc* lines_ = nullptr;
};
