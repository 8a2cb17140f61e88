// A module with its own copy of the gate code, as every module has: it takes and gives back shared keys
// on gates the loading program made.

#include "TestExport.h"
#include "core/KivGate.h"

TEST_EXPORT void* moduleTakeKey(void* gate) {
    auto* key = new KivKey<KivServer>(*static_cast<KivGate<KivServer>*>(gate));
    if (*key)
        return key;
    delete key;
    return nullptr;
}

TEST_EXPORT void moduleReleaseKey(void* key) {
    delete static_cast<KivKey<KivServer>*>(key);
}
