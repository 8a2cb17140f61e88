#pragma once
// A sparse read cache of byte-addressed target memory, as a plug-in object: the fourteen plug-in
// operations (only linking and clearing mean anything to a memory cache), then the cache's own.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

class IOrvMemCache : public IOrvInterface {
public:
    // 7: links the object under the interface name; true when it was taken.
    virtual bool link(const char* interfaceName, void* object) = 0;
    // 8: forgets what is cached; an option text containing "keep" keeps the pages but reads them again.
    virtual std::int32_t clear(const char* options, std::uint32_t flags) = 0;
    virtual void reserved9() = 0;                                         // 9
    virtual std::int32_t Execute(const char* command, void* output) = 0;  // 10
    virtual std::int32_t reserved11(void*, void*, void*) = 0;             // 11
    virtual std::int32_t reserved12() = 0;                                // 12
    virtual void reserved13() = 0;                                        // 13
    virtual void OnEvent(std::int32_t event, std::intptr_t argument) = 0; // 14
    // The cached byte at the address, reading its line when needed; null when it cannot be read.
    virtual std::uint8_t* getPointer(std::uint32_t address, std::uint32_t count) = 0;
    // How many bytes from the address are valid in the cache.
    virtual std::uint32_t getValidLength(std::uint32_t address) = 0;
    virtual std::int32_t reserved17(void*) = 0;

protected:
    ~IOrvMemCache() = default;
};
