// The memory of a module target: the memory map activation builds from the processor definition, with
// the default code and data spaces, and what the module-family layers ask of it (code banks, byte order).

#include "KivManager/KivTargetOrvEmu.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetFamily.h"
#include "KivManager/KivTargetUtil.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/MemoryMapRecord.h"

// Walks the "Memory" records of the processor definition and builds for each a memory object, an
// optional cache and the address spaces that lead to them, owned by the activation graph. The
// first memory able to hold code and the first able to hold data become the graph's sources, so
// record order matters. The default names only set codeSpace_ and dataSpace_; they do not steer
// that choice. bankManager and memoryByteOrder later read the finished graph and answer null or 0
// while there is none.
void KivTargetOrvEmu::buildMemoryMap(KivTargetActivation& graph, const std::string& defaultCode,
                                     const std::string& defaultData) {
    const DefTree* cpu = cpuDef();
    if (cpu == nullptr)
        return;
    const std::string base = name();
    defForEachRecord(*cpu, cpu->getRoot(), "Memory", [&](DefHandle record) {
        std::string memoryName = defGetName(*cpu, record, "_");
        const std::uint32_t space = memoryKindSpace(defGetText(*cpu, record, "Kind", ""));
        if (memoryName == defaultCode)
            codeSpace_ = static_cast<std::int32_t>(space);
        if (memoryName == defaultData)
            dataSpace_ = static_cast<std::int32_t>(space);
        std::int32_t index = 0;
        // The emulator's own index wins; the definition's "Index", or 0, serves when it does not
        // know the name.
        if (!findEmulatorObject("Memory", memoryName.c_str(), index))
            index = defGetNumber(*cpu, record, "Index", 0);
        DefHandle override = 0;
        if (configurationRecord() != 0 && configurationTree() != nullptr) {
            // Returning false ends the walk, so the first configuration record with this name,
            // compared without case, overrides the definition.
            defForEachRecord(*configurationTree(), configurationRecord(), "Memory", [&](DefHandle candidate) {
                if (strcasecmp(defGetName(*configurationTree(), candidate, ""), memoryName.c_str()) != 0)
                    return true;
                override = candidate;
                return false;
            });
        }
        const MemoryMapRecord map =
            readMemoryMapRecord(*cpu, record, override != 0 ? configurationTree() : nullptr, override);
        auto* memory = graph.own(
            new KivLoMemoryOrvEmu(*this, base + memoryName, static_cast<std::uint32_t>(index), map));
        memory->stateGate().connect(graph.state);
        // A memory of kind CPU_SPACE_MEMORY can pass both this test and the data test below, and
        // then serves as both sources.
        if (graph.codeDataSrc == nullptr && (space == CPU_SPACE_CODE || space == CPU_SPACE_MEMORY)) {
            graph.codeMemory = memory;
            graph.codeDataSrc = memory;
            // Rounds bits up to bytes: 16 gives 2, 12 gives 2, and 0 is raised to 1.
            graph.codeElementBytes = std::max<std::uint32_t>(1, (map.elemSize + 7) / 8);
        }
        if (graph.dataDataSrc == nullptr && (space == CPU_SPACE_DATA || space == CPU_SPACE_MEMORY))
            graph.dataDataSrc = memory;
        KivDataSrcCache* cache = nullptr;
        // Only a "Cache" field that is itself a record creates a cache; a plain value is ignored.
        if (DefHandle cacheRecord = cpu->findField(record, "Cache");
            cacheRecord != 0 && DefTree::isRecord(cacheRecord)) {
            // Read from the definition alone, so a configuration override does not change the
            // cache's element size.
            const std::int32_t elementBits = defGetNumber(*cpu, record, "Elemsize", 8);
            const std::int32_t swap = defGetNumber(*cpu, record, "Swap", 0);
            cache = graph.own(new KivDataSrcCache(base + memoryName + "-cache", 0,
                                                  static_cast<std::uint32_t>((elementBits + 7) / 8),
                                                  static_cast<std::uint32_t>(swap)));
            cache->sourceGate().connect(memory);
        }
        auto addSpace = [&](std::uint32_t number) {
            auto* addressSpace = graph.own(new CpuAddressSpace(base + "CpuAddress" + memoryName, memoryName));
            addressSpace->setIndex(static_cast<std::uint16_t>(number));
            addressSpace->dataSrc().connect(memory);
            // The cached source is connected in either case; without a cache it leads straight to
            // the memory.
            if (cache != nullptr)
                addressSpace->cacheDataSrc().connect(cache);
            else
                addressSpace->cacheDataSrc().connect(memory);
            graph.universe->addSpace(addressSpace);
        };
        if (space != CPU_SPACE_CODE && space != CPU_SPACE_DATA) {
            addSpace(space);
            // addSpace captures the name by reference, so the spaces added after this carry an
            // empty one. A first CPU_SPACE_MEMORY record "X" gives a space named "X", then unnamed
            // code and data spaces.
            memoryName.clear();
        }
        // Only the chosen source gets the code space; a second memory of kind CPU_SPACE_CODE is
        // built but gets no space.
        if (graph.codeDataSrc == memory)
            addSpace(CPU_SPACE_CODE);
        if (graph.dataDataSrc == memory)
            addSpace(CPU_SPACE_DATA);
        return true;
    });
}

BankManager* KivTargetOrvEmu::bankManager() {
    return graph_ != nullptr ? graph_->banks.get() : nullptr;
}

std::uint32_t KivTargetOrvEmu::memoryByteOrder(std::uint32_t address) {
    KivDataSrc* memory = graph_ != nullptr ? graph_->codeDataSrc : nullptr;
    std::uint16_t word = 0;
    // Exactly one element must be read; a failed read gives 0, the same as an address with neither
    // attribute.
    if (memory == nullptr || memory->getAttr(address, 1, &word) != 1)
        return 0;
    // Big endian is tested first, so it wins if both bits are set.
    if ((word & memory->getAttrMask(KIV_ATTR_INDEX_BIG_ENDIAN)) != 0)
        return 0x200;
    if ((word & memory->getAttrMask(KIV_ATTR_INDEX_LITTLE_ENDIAN)) != 0)
        return 0x400;
    return 0;
}
