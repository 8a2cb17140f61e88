#pragma once
// The settings store: typed values in the configuration's INI profile, addressed by an object name and
// a key. Scope 0 uses the base section; scope 1 the current section (set per view), where an object
// written "Trace:Cursor" picks its own section "TRACE" (or "TRACE-<view>").
//
//     if (KivKey<KivConfig> config{kivConfigGate})
//         config->readInt(0, "Editor", "Tabs", tabs);   // section GLOBAL, entry Editor.Tabs

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/KivServer.h"
#include "platform/Profile.h"

class KivConfig : public KivServer {
public:
    // The profile is the configuration's, chosen by start-up; it must outlive the store.
    KivConfig(std::string_view serverName, const char* baseSection, platform::Profile& profile);
    ~KivConfig();

    // A null key deletes the whole section named by the object (no scope rules).
    bool writeString(int scope, const char* object, const char* key, std::string_view text);
    bool readString(int scope, const char* object, const char* key, std::string& text) const;
    bool readStringBuf(int scope, const char* object, const char* key, char* buffer,
                       std::size_t length) const;
    bool writeInt(int scope, const char* object, const char* key, std::int32_t value);
    bool readInt(int scope, const char* object, const char* key, std::int32_t& value) const;
    // A count of entries stored beside it, never above the number of entries its section holds: each
    // counted entry takes at least one, and a damaged count must not keep its reader looping.
    bool readCount(int scope, const char* object, const char* key, std::int32_t& value) const;
    bool writeUInt(int scope, const char* object, const char* key, std::uint32_t value);
    bool readUInt(int scope, const char* object, const char* key, std::uint32_t& value) const;
    bool writeHex(int scope, const char* object, const char* key, std::uint32_t value);
    bool readHex(int scope, const char* object, const char* key, std::uint32_t& value) const;
    bool writeBytes(int scope, const char* object, const char* key, const std::uint8_t* bytes, int count);
    bool readBytes(int scope, const char* object, const char* key, std::uint8_t* bytes, int count) const;

    // Null selects the base section again.
    void setSection(const char* name);
    const std::string& getSection() const { return currentSection_; }

    // The INI section and entry name of a value.
    struct Place {
        std::string section;
        std::string entry;
    };
    Place place(int scope, std::string_view object, std::string_view key) const;

private:
    std::string baseSection_;
    std::string currentSection_;
    platform::Profile& profile_;
};
