#pragma once
// What the low-level layers may ask of their target: its named properties, which the user and the
// configuration set, and the options a layer hands on to it. The target implements it; a layer reaches it
// through a gate that the target connects when it builds the layer, so the layers do not stand on the
// target's own room.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/KivServer.h"

class KivTargetProperties : public KivServer {
public:
    using KivServer::KivServer;

    virtual bool getPropertyUInt(std::string_view name, std::uint32_t* value) = 0;
    virtual bool getProperty(std::string_view name, std::string& value) = 0;
    virtual void setPropertyUInt(std::string_view name, std::uint32_t value) = 0;
    virtual void setProperty(std::string_view name, std::string_view value) = 0;
    // An option the target applies beyond storing it ("BUSWIDTH"); a target without such options
    // ignores it.
    virtual void applyOption(const char* name, const char* value) {
        (void)name;
        (void)value;
    }
};
