#pragma once
// The module record that every module library returns from its export "OrvDLL": the table of the classes
// it offers. The broker creates and destroys module objects only through this record.

#include "interfaces/IOrvInterface.h"

class IOrvAPI;

constexpr const char* IORV_API_BASE_NAME = "IOrvAPIBase";
constexpr int IORV_API_BASE_VERSION = 120;

// One row of the class table, four words. `create` returns the new object seen through the row's
// interface, or null; `destroy` deletes such an object through its virtual destructor.
struct ClassEntry {
    const char* interfaceName;
    const char* className;
    IOrvInterface* (*create)();
    void (*destroy)(IOrvInterface* object);
};

class IOrvAPIBase : public IOrvInterface {
public:
    virtual int ClassGetCount() = 0;
    virtual const char* ClassGetName(int index) = 0;      // "" when out of range
    virtual const char* ClassGetInterface(int index) = 0; // "" when out of range
    virtual IOrvInterface* ClassCreate(int index) = 0;    // null when out of range
    virtual void ClassDestroy(int index, IOrvInterface* object) = 0;
    virtual void PathSet(const char* path) = 0;
    virtual const char* PathGet() = 0; // null while no path is set
    // Keeps the host's broker for the library's own use: null, or an object whose InterfaceName is
    // "IOrvAPI" without regard to case; anything else is ignored.
    virtual void SetAPI(IOrvAPI* api) = 0;

protected:
    ~IOrvAPIBase() = default;
};

// The module library's export "OrvDLL".
constexpr const char* ORV_DLL_EXPORT = "OrvDLL";
using OrvDLLFunction = IOrvAPIBase* (*)();
