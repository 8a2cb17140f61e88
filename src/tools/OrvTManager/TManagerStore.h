#pragma once
// The target manager's name/value store in the registry: one sub-key "P<n>" per entry with the values
// "N" (the name) and "V" (the value). Names are compared without regard to case.

#include <string>

namespace orvtm {

constexpr const char* TMANAGER_KEY = "SOFTWARE\\Orvane Systems\\OrvTManager";
constexpr const char* TMANAGER_STORE_KEY = "SOFTWARE\\Orvane Systems\\OrvTManager\\Config";
constexpr const char* FULL_DLL_PATH_VALUE = "FullDllPath";
// The specification of the manager's current connection.
constexpr const char* CONNECT_SPEC_ENTRY = "ConnectSpec";

// Whether the store holds `name`; its value goes to `value` when one is given.
bool configGet(const char* name, std::string* value);
// Writes, adds or deletes: a name and a non-empty value write it (a new entry takes the lowest free
// number below 100 where one lies below the highest number in use, else the next after it); a name and
// no value delete it; no name deletes every entry. False for a store that cannot be opened and for
// deleting a name that is not there.
bool configSet(const char* name, const char* value);

} // namespace orvtm
