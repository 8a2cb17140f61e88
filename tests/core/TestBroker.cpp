// A stand-in for the module broker: loads test module libraries, binds their module record and creates
// and releases objects through it. Built several times: with another version, with a null object.

#include "TestBroker.h"
#include "TestExport.h"

#include "interfaces/IOrvAPIBase.h"
#include "platform/Library.h"

#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#ifndef TEST_BROKER_VERSION
#define TEST_BROKER_VERSION 101
#endif

namespace {

// What it takes to give an object back: ClassDestroy has to be called on the record and with the
// row that created it. The library is held along with them, because the code of both record and
// object lies in it.
struct LiveObject {
    IOrvInterface* object;
    IOrvAPIBase* record;
    int row;
    std::shared_ptr<platform::Library> library;
};

class TestBroker final : public ITestBroker {
public:
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return TEST_BROKER_VERSION; }
    const char* Name() override { return "TestBroker"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface* object) override { ObjectRelease(object); }

    IOrvInterface* ObjectCreate(const char* interfaceName, const char* moduleName, const char*) override {
        if (!interfaceName || !moduleName)
            return nullptr;
        // A module file of that name offers its first class of the interface; any other name is a
        // class of the link test module.
        auto library = std::make_shared<platform::Library>();
        bool byFile = library->open(std::string(moduleName) + ".so", {KIV_TESTLIB_DIR});
        if (!byFile && !library->open("testmod_link.so", {KIV_TESTLIB_DIR}))
            return nullptr;
        auto entry = library->function<OrvDLLFunction>(ORV_DLL_EXPORT);
        IOrvAPIBase* record = entry ? entry() : nullptr;
        if (!record)
            return nullptr;
        // Both calls come before ClassCreate, so the module knows its broker and its own path by
        // the time it builds an object.
        record->SetAPI(this);
        record->PathSet(library->path().c_str());
        // Interface and class names are compared without regard to case, and the first row that
        // fits decides.
        for (int row = 0; row < record->ClassGetCount(); ++row) {
            if (::strcasecmp(record->ClassGetInterface(row), interfaceName) != 0)
                continue;
            if (!byFile && ::strcasecmp(record->ClassGetName(row), moduleName) != 0)
                continue;
            IOrvInterface* object = record->ClassCreate(row);
            // A failed create is not listed as live, and its null goes back to the caller without
            // a look at later rows.
            if (object)
                live_.push_back({object, record, row, library});
            return object;
        }
        return nullptr;
    }

    // Null or an object not on the list is ignored, as only objects that were really created are
    // entered.
    void ObjectRelease(IOrvInterface* object) override {
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (it->object == object) {
                // The copy keeps the library held past the erase, until ClassDestroy has returned
                // from the module's code.
                LiveObject gone = *it;
                live_.erase(it);
                gone.record->ClassDestroy(gone.row, gone.object);
                return;
            }
        }
    }

    // The flag tells "never called" from "called with null": after a null the folder reads back as
    // "", before any call as null.
    void SetDllFolder(const char* folder) override {
        dllFolder_ = folder ? folder : "";
        hasDllFolder_ = true;
    }
    void SetBaseFolder(const char* folder) override {
        baseFolder_ = folder ? folder : "";
        hasBaseFolder_ = true;
    }

    const char* ReceivedDllFolder() override { return hasDllFolder_ ? dllFolder_.c_str() : nullptr; }
    const char* ReceivedBaseFolder() override { return hasBaseFolder_ ? baseFolder_.c_str() : nullptr; }
    int LiveObjects() override { return static_cast<int>(live_.size()); }

private:
    std::vector<LiveObject> live_;
    std::string dllFolder_;
    std::string baseFolder_;
    bool hasDllFolder_ = false;
    bool hasBaseFolder_ = false;
};

} // namespace

// One broker serves every caller in the process, so folders and live objects last from one call to
// the next.
TEST_EXPORT IOrvAPI* OrvAPI() {
#ifdef TEST_BROKER_NULL
    return nullptr;
#else
    static TestBroker broker;
    return &broker;
#endif
}
