#pragma once
// A data source that is also a named server, so that views and layers reach it through gates:
//
//     if (KivKey<KivDataSrc> source{dataSrcGate})
//         source->readData(address, count, buffer, 0);

#include <string_view>

#include "KivDataSrc/KivDataSrcBase.h"
#include "core/KivServer.h"

class KivDataSrc : public KivServer, public KivDataSrcBase {
public:
    KivDataSrc(std::string_view name, std::uint32_t elementSize, std::uint32_t byteOrder)
        : KivServer(name), KivDataSrcBase(elementSize, byteOrder) {}
    // Concrete sources call shutdown() in their own destructor, before their members go.
    ~KivDataSrc() override { shutdown(); }
};
