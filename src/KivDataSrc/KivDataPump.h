#pragma once
// Moves a whole body of data between a data source and something else, as the program image does into
// target memory.

#include <cstdint>

class KivDataSrcBase;

// Progress of a transfer: called before each block; anything but 0 aborts. The user word is pointer-sized
// so that callers can hand in an object.
using KivPumpCallback = std::int32_t (*)(std::uint32_t address, std::uint32_t counter, std::uintptr_t user);

class KivDataPump {
public:
    KivDataPump();
    virtual ~KivDataPump();

    // Both answer -1 here; pumps that can move data override them.
    virtual std::int32_t pumpOut(std::uint32_t mode, KivDataSrcBase* destination, std::uint32_t first,
                                 std::uint32_t last, KivPumpCallback callback, std::uintptr_t user,
                                 std::uint32_t flags, std::int32_t option);
    virtual std::int32_t pumpIn(std::uint32_t mode, KivDataSrcBase* destination, std::uint32_t first,
                                std::uint32_t last, KivPumpCallback callback, std::uintptr_t user,
                                std::uint32_t flags, std::int32_t option);
    virtual std::int32_t pumpOutAll(KivDataSrcBase* destination, KivPumpCallback callback,
                                    std::uintptr_t user, std::uint32_t flags, std::int32_t option);
};
