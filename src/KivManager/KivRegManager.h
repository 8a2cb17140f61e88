#pragma once
// What a target needs of its register-definition manager while it activates and loads user register
// files: how many registers it holds, reading one register record of a definition into a new register,
// and the register set the symbol accessors show. The register windows provide the manager; until one
// is installed, targets have none and leave their peripheral registers empty.

#include <cstdint>
#include <memory>
#include <string>

#include "core/DefTree.h"

class IRegManager;

class KivRegManager {
public:
    virtual ~KivRegManager() = default;
    virtual std::uint32_t registerCount() = 0;
    // The new register's index, or -1 when the record does not define one.
    virtual std::int32_t loadDefinitions(const DefTree& definition, DefHandle record, std::uint32_t space,
                                         const std::string& group) = 0;
    // The registers as the accessors read them; borrowed.
    virtual IRegManager* registerSet() = 0;
};

using KivRegManagerFactory = std::unique_ptr<KivRegManager> (*)();
