/*
 * Hands the configuration editor's reads and writes to the borrowed parameter object; without one,
 * reads answer 0 and writes are dropped.
 */
#include "orvemu/OrvObjectSource.h"

#include "interfaces/IOrvInterface.h"

int OrvObjectSource::GetValue(const char* name, char* buffer, int, int) {
    return object_ != nullptr ? object_->ParamGetValue(name, buffer) : 0;
}

void OrvObjectSource::SetValue(int, int, const char* name, const char* value, int, int) {
    if (object_ != nullptr)
        object_->ParamSet(name, value);
}
