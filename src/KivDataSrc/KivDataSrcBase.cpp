/*
 * Gives the operations of a data source their plain defaults and works out the byte order at an
 * address. Moving or searching data fails with -1, attribute queries and ages answer 0, and
 * changeAttr answers 1 without doing anything. setAttr and clrAttr both go through the virtual
 * changeAttr, so a source that overrides it gets all three. isBigEndian likewise relies on the
 * virtual attribute calls and keeps its last answer in a memo under its own mutex.
 */
#include "KivDataSrc/KivDataSrcBase.h"

KivDataSrcBase::KivDataSrcBase(std::uint32_t elementSize, std::uint32_t byteOrder)
    : elementSize_(elementSize), defaultByteOrder_(byteOrder), memoByteOrder_(byteOrder) {}

KivDataSrcBase::~KivDataSrcBase() = default;

std::int32_t KivDataSrcBase::readData(std::uint32_t, std::uint32_t, void*, std::uint32_t) {
    return -1;
}

std::int32_t KivDataSrcBase::writeData(std::uint32_t, std::uint32_t, const void*, std::uint32_t,
                                       std::uint32_t, std::uint32_t) {
    return -1;
}

std::int32_t KivDataSrcBase::fillData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                      std::uint32_t) {
    return -1;
}

std::int32_t KivDataSrcBase::findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                      std::uint32_t*) {
    return -1;
}

std::int32_t KivDataSrcBase::getAttr(std::uint32_t, std::uint32_t, std::uint16_t*) {
    return 0;
}

std::int32_t KivDataSrcBase::getAttrBounds(std::uint16_t, std::uint16_t, std::uint32_t*, std::uint32_t*) {
    return 0;
}

std::int32_t KivDataSrcBase::findAttrRange(std::uint32_t, std::uint16_t, std::uint16_t, std::uint32_t*,
                                           std::uint32_t*) {
    return 0;
}

std::int32_t KivDataSrcBase::changeAttr(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t) {
    return 1;
}

std::int32_t KivDataSrcBase::setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, bits);
}

std::int32_t KivDataSrcBase::clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, 0);
}

std::uint16_t KivDataSrcBase::getAttrMask(std::int32_t) {
    return 0;
}

std::uint16_t KivDataSrcBase::getServicedMapping() {
    return 0;
}

std::uint32_t KivDataSrcBase::getDataKivAsk(std::uint32_t, std::uint32_t) {
    return 0;
}

std::uint32_t KivDataSrcBase::getAttrKivAsk(std::uint32_t, std::uint32_t) {
    return 0;
}

std::int32_t KivDataSrcBase::isBigEndian(std::uint32_t address) {
    if (address == 0xFFFFFFFFu)
        return static_cast<std::int32_t>(defaultByteOrder_);
    // The lock stays held across the attribute calls below and std::mutex is not recursive, so an
    // override of them must not call isBigEndian on the same object.
    std::lock_guard lock(memoMutex_);
    // The memo starts out as 0xFFFFFFFF to 0, a range that holds no address, so the first call has
    // to do the lookup.
    if (address >= memoFirst_ && address <= memoLast_ && getAttrKivAsk(address, 0) == memoAge_)
        return static_cast<std::int32_t>(memoByteOrder_);
    const std::uint16_t mask =
        getAttrMask(KIV_ATTR_INDEX_LITTLE_ENDIAN) | getAttrMask(KIV_ATTR_INDEX_BIG_ENDIAN);
    std::uint16_t word = 0;
    if (getAttr(address, 1, &word) == 0)
        return static_cast<std::int32_t>(defaultByteOrder_);
    // The range goes into the memo only with the byte order found for it; a failed lookup must not leave
    // a range behind that would answer with another range's byte order.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // With both attributes kept, mask is 0x0C00. A word of 0x0406 then passes the value 0x0400,
    // which leaves the read and write bits out of the search.
    if (findAttrRange(address, mask, word & mask, &first, &last) == 0)
        return static_cast<std::int32_t>(defaultByteOrder_);
    memoFirst_ = first;
    memoLast_ = last;
    // Big-endian wins when both bits are set.
    if ((word & KIV_ATTR_BIG_ENDIAN) != 0)
        memoByteOrder_ = 1;
    else if ((word & KIV_ATTR_LITTLE_ENDIAN) != 0)
        memoByteOrder_ = 0;
    else
        memoByteOrder_ = defaultByteOrder_;
    memoAge_ = getAttrKivAsk(address, 0);
    return static_cast<std::int32_t>(memoByteOrder_);
}
