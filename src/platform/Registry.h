#pragma once
// The per-user store of keys and typed values that settings and shared components expect, keys named
// like "SOFTWARE\\Maker\\Tool". Each key is a folder below the user's store root and its values one text
// file, replaced atomically. Everything it makes is readable and writable by the user alone, and a store
// folder that another user owns or could write is not used: a value such as a library path decides what other
// programs of this user load.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The environment variable that moves the store root (tests use a temporary folder).
constexpr const char* REGISTRY_ROOT_VARIABLE = "KIV_REGISTRY_ROOT";

// The variable's value when set, else $XDG_CONFIG_HOME/Krestovan/registry, else
// $HOME/.config/Krestovan/registry.
std::string registryRoot();

struct RegistryValue {
    enum class Type { String, Dword };
    std::string name;
    Type type = Type::String;
    std::string text;        // String
    std::uint32_t dword = 0; // Dword
};

// The value file: one value a line, "sz" or "dword", a tab, the name, a tab, the value; "\\", "\t", "\n"
// and "\r" escaped in names and texts. Lines it cannot read are skipped; names repeat at most once, the
// first wins.
std::vector<RegistryValue> parseRegistryValues(std::string_view text);
std::string formatRegistryValues(const std::vector<RegistryValue>& values);

class RegistryKey {
public:
    // The key at `path` ('\\' or '/' between its names, compared without regard to case) below the root.
    // With `create`, missing keys are made. Nothing when the key is missing, a name is unusable ("", ".",
    // ".."), or a folder on the way is not safely the user's own; `error` then says why.
    static std::optional<RegistryKey> open(std::string_view path, bool create, std::string* error = nullptr);

    std::optional<std::string> getString(std::string_view name) const;
    std::optional<std::uint32_t> getDword(std::string_view name) const;
    // False when the value file cannot be written.
    bool setString(std::string_view name, std::string_view value);
    bool setDword(std::string_view name, std::uint32_t value);
    bool deleteValue(std::string_view name);
    // Removes the sub-key `name` (compared without regard to case) with its values; as the system's own
    // store, a sub-key that has sub-keys of its own is not removed. True when it is gone.
    bool deleteSubKey(std::string_view name);

    std::vector<std::string> valueNames() const;
    std::vector<std::string> subKeyNames() const;

    const std::string& folder() const { return folder_; }

private:
    explicit RegistryKey(std::string folder) : folder_(std::move(folder)) {}
    // Only a regular file of bounded size is read; anything else reads as an empty key, said once in the
    // system log, and `readable` false keeps a write from replacing it.
    std::vector<RegistryValue> values() const;
    std::vector<RegistryValue> values(bool& readable) const;
    bool store(const std::vector<RegistryValue>& values);
    bool set(RegistryValue value);

    std::string folder_;
};

} // namespace platform
