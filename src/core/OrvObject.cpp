/*
 * Reads parameter lines into the object from a file or a text.
 */
#include "core/OrvObject.h"

#include "core/OrvParamReader.h"

OrvObject::OrvObject() : OrvInterface("", 0, 0) {}

OrvObject::~OrvObject() = default;

int OrvObject::ParamSet(const char* name, const char* value) {
    if (!name || name[0] != '@')
        return 0;
    // As the interface type, so lines reach overrides; "@a.ini" reads a.ini.
    IOrvIParam* self = this;
    if (name[1] != '\0')
        return readParameterFile(name + 1, nullptr, self, 0) ? 1 : 0;
    readParameterText(value, nullptr, self, 0);
    return 1;
}
