#pragma once
// The module record of a module library and its class table. Each module library defines one record
// with ORV_MODULE_RECORD, which also defines the library's export "OrvDLL", and fills the table in its
// registration function with registerClass.

#include "interfaces/IOrvAPIBase.h"

#include <new>
#include <string>

class OrvAPIBase final : public IOrvAPIBase {
public:
    using RegisterFunction = void (*)(OrvAPIBase& record);
    // Rows are added in steps of this many.
    static constexpr int GROWTH = 10;

    // Calls `registerClasses` once, after the table has been set up empty.
    explicit OrvAPIBase(RegisterFunction registerClasses);
    ~OrvAPIBase();
    OrvAPIBase(const OrvAPIBase&) = delete;
    OrvAPIBase& operator=(const OrvAPIBase&) = delete;

    const char* InterfaceName() override { return IORV_API_BASE_NAME; }
    int InterfaceVersion() override { return IORV_API_BASE_VERSION; }
    const char* Name() override { return "OrvAPIBase"; }
    int Version() override { return IORV_API_BASE_VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int ClassGetCount() override { return count_; }
    const char* ClassGetName(int index) override;
    const char* ClassGetInterface(int index) override;
    IOrvInterface* ClassCreate(int index) override;
    void ClassDestroy(int index, IOrvInterface* object) override;
    void PathSet(const char* path) override;
    const char* PathGet() override;
    void SetAPI(IOrvAPI* api) override;

    // Appends a row; the texts must outlive the record. False when the table cannot grow.
    bool addClass(const char* interfaceName, const char* className, IOrvInterface* (*create)(),
                  void (*destroy)(IOrvInterface*));
    int capacity() const { return capacity_; }

private:
    bool inRange(int index) const { return index >= 0 && index < count_; }

    int count_ = 0;
    int capacity_ = 0;
    ClassEntry* rows_ = nullptr;
    std::string path_;
};

// The create and destroy functions of a module class `T` that crosses module boundaries as `Interface`.
// A class whose construction fails, by allocation or by exception, yields null: nothing is thrown into
// the caller, which may be another library.
template <class T, class Interface> IOrvInterface* orvCreateObject() {
    try {
        T* object = new (std::nothrow) T;
        if (!object)
            return nullptr;
        return static_cast<IOrvInterface*>(static_cast<Interface*>(object));
    } catch (...) {
        return nullptr;
    }
}

template <class T, class Interface> void orvDestroyObject(IOrvInterface* object) {
    // Through the class's virtual destructor, whichever derived class the row made.
    delete static_cast<T*>(static_cast<Interface*>(object));
}

// Adds the row {interface name, class name} of class `T` seen as `Interface`.
template <class T, class Interface>
bool registerClass(OrvAPIBase& record, const char* interfaceName, const char* className) {
    return record.addClass(interfaceName, className, orvCreateObject<T, Interface>,
                           orvDestroyObject<T, Interface>);
}

// Defines the module library's record, built during the library's static initialisation with
// `registerFunction`, and its export "OrvDLL".
#define ORV_MODULE_RECORD(registerFunction)                                                                  \
    namespace {                                                                                              \
    OrvAPIBase orvModuleRecord(registerFunction);                                                            \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) IOrvAPIBase* OrvDLL() {                                \
        return &orvModuleRecord;                                                                             \
    }
