/*
 * Names the two gates after the server, and at the end shuts the server down before disconnecting
 * them.
 */
#include "KivDataSrc/CpuAddressSpace.h"

CpuAddressSpace::CpuAddressSpace(std::string_view name, std::string_view description)
    : KivServer(name), description_(description), dataSrc_(this->name() + ".dataSrc"),
      cacheDataSrc_(this->name() + ".cacheDataSrc") {}

CpuAddressSpace::~CpuAddressSpace() {
    shutdown();
    dataSrc_.disconnect();
    cacheDataSrc_.disconnect();
}
