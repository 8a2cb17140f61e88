#pragma once
// The configuration editor's values, read from and written to a module object's parameters.

#include "interfaces/ConfEdSource.h"

class IOrvIParam;

class OrvObjectSource : public ConfEdSource {
public:
    explicit OrvObjectSource(IOrvIParam* object) : object_(object) {}
    virtual ~OrvObjectSource() = default;

    int GetValue(const char* name, char* buffer, int, int) override;
    void SetValue(int, int, const char* name, const char* value, int, int) override;

private:
    IOrvIParam* object_;
};
