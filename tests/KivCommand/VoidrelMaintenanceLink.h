#pragma once
// The maintenance set appended to the rig's chain after the mapper set, as a module target links it,
// and taken out again before the rig goes.

#include <memory>

#include "KivCommand/KivComParserDebug.h"
#include "VoidrelRunRig.h"

class VoidrelMaintenanceLink {
public:
    explicit VoidrelMaintenanceLink(VoidrelRunRig& rig) : rig_(rig) {
        if (rig.voidrel.emu == nullptr)
            return;
        set = std::make_unique<KivComParserDebug>("V.KivComParserDebug");
        set->connectLinks({&rig.head, &rig.eval, &rig.universe, rig.target.get()});
        rig.mapperSet->nextHandler.connect(set.get());
    }
    ~VoidrelMaintenanceLink() {
        if (!set)
            return;
        rig_.mapperSet->nextHandler.disconnect();
        set->shutdown();
    }
    VoidrelMaintenanceLink(const VoidrelMaintenanceLink&) = delete;
    VoidrelMaintenanceLink& operator=(const VoidrelMaintenanceLink&) = delete;

    std::unique_ptr<KivComParserDebug> set;

private:
    VoidrelRunRig& rig_;
};
