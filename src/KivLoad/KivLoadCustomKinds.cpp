/*
 * Finds a target's definition tree and copies the extra object-file kinds out of it, giving an
 * empty list when the tree or its section is absent.
 */
#include "KivLoad/KivLoadCustomKinds.h"

#include "KivManager/KivTargetOrvEmu.h"
#include "core/DefTree.h"

std::vector<KivLoadCustomKind> readCustomKinds(const DefTree* tree) {
    std::vector<KivLoadCustomKind> kinds;
    if (tree == nullptr)
        return kinds;
    const DefHandle types = tree->findField(tree->getRoot(), "CustomFileTypes");
    if (types == 0)
        return kinds;
    // Each record is added whatever its fields hold, so a kind's index stays its position among
    // the records.
    for (DefHandle object = tree->findField(types, "Object"); object != 0; object = tree->getNextSame(object))
        kinds.push_back({defGetText(*tree, object, "FileType", ""), defGetText(*tree, object, "DefExt", ""),
                         defGetText(*tree, object, "Switches", "")});
    return kinds;
}

const DefTree* customKindsTree(KivTarget& target) {
    KivTargetOrvEmu* orvEmu = target.getOrvEmuTarget();
    return orvEmu != nullptr ? orvEmu->configTree() : nullptr;
}
