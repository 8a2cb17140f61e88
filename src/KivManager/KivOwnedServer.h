#pragma once
// A slave that deletes its server as the type it was made as, for the servers a target's activation
// hands to its slave list or its terminal's.

#include <memory>

#include "core/KivSlave.h"

template <class T> class KivOwnedServer final : public KivSlaveBase {
public:
    explicit KivOwnedServer(T* server) : server_(server) {}

private:
    std::unique_ptr<T> server_;
};
