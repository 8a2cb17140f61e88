// The broker library's export: one broker per process, gone when the library is unloaded.

#include "modules/broker/OrvBroker.h"

extern "C" __attribute__((visibility("default"))) IOrvAPI* OrvAPI() {
    static OrvBroker broker;
    return &broker;
}
