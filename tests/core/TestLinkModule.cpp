// A link module as the broker sees one: a module record with its class table behind the export
// "OrvDLL", and a loop-back link built on the link base. One class's create function fails.

#include "TestExport.h"

#include "core/OrvAPILocator.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvAPIBase.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// A link that gives back what was last sent, with its parameters and bytes kept in memory.
class TestLink : public OrvCom {
public:
    TestLink() {
        setName("TestLink");
        setVersion(7);
    }

    // Covers the two names that ParamGetName lists. "_broker" can be read by name but is not among
    // them.
    int ParamCount() override { return 2; }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= 2)
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, index == 0 ? "Speed" : "_Port");
        return 1;
    }
    // Names match without regard to case; an unknown one gives 0 and leaves the buffer alone.
    int ParamGetValue(const char* name, char* buffer) override {
        std::string value;
        if (::strcasecmp(name, "Speed") == 0)
            value = speed_;
        else if (::strcasecmp(name, "_Port") == 0)
            value = port_;
        else if (::strcasecmp(name, "_broker") == 0) {
            // Which broker the module itself reaches: the host's, when the record was handed one.
            IOrvAPI* api = getOrvAPI();
            value = api ? api->Name() : "none";
        } else
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
        return 1;
    }
    // Any name other than the two stored here, "_broker" included, goes to the base class, whose
    // result is passed on.
    int ParamSet(const char* name, const char* value) override {
        if (::strcasecmp(name, "Speed") == 0)
            speed_ = value;
        else if (::strcasecmp(name, "_Port") == 0)
            port_ = value;
        else
            return OrvCom::ParamSet(name, value);
        return 1;
    }

    int Open() override {
        opened_ = true;
        logText(3, "open");
        return 1;
    }
    int Close() override {
        opened_ = false;
        return 1;
    }
    int IsOpened() override { return opened_ ? 1 : 0; }
    int tx(int count, const unsigned char* bytes) override {
        // -1 sets a closed link apart from a tx of no bytes, which returns 0; the text gives the
        // reason.
        if (!opened_) {
            setErrorText("link not open");
            return -1;
        }
        pending_.assign(bytes, bytes + count);
        return count;
    }
    int rx(int size, unsigned char* buffer) override {
        // With 4 bytes waiting and room for 10 the result is 4, and the next rx gives 0 because
        // the clear empties the link.
        int count = std::min<int>(size, static_cast<int>(pending_.size()));
        std::memcpy(buffer, pending_.data(), static_cast<std::size_t>(count));
        pending_.clear();
        return count;
    }

private:
    std::string speed_ = "9600";
    std::string port_ = "1";
    bool opened_ = false;
    std::vector<unsigned char> pending_;
};

IOrvInterface* createTestLink() {
    return (new TestLink)->asInterface();
}
// Gives a class that is listed like any other but whose creation fails, so callers must cope with
// a null object.
IOrvInterface* createFailLink() {
    return nullptr;
}
// Goes back through IOrvCom to the class that was created, so that the right destructor runs on
// the right address. The object must therefore come from createTestLink; null is harmless to
// delete.
void destroyLink(IOrvInterface* object) {
    delete static_cast<TestLink*>(static_cast<IOrvCom*>(object));
}

// Only what the broker needs of a module record.
class TestRecord final : public IOrvAPIBase {
public:
    const char* InterfaceName() override { return IORV_API_BASE_NAME; }
    int InterfaceVersion() override { return IORV_API_BASE_VERSION; }
    const char* Name() override { return "OrvAPIBase"; }
    int Version() override { return IORV_API_BASE_VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // Has to agree with inRange() and the size of rows_, because callers walk the rows up to this
    // count.
    int ClassGetCount() override { return 2; }
    const char* ClassGetName(int index) override { return inRange(index) ? rows_[index].className : ""; }
    const char* ClassGetInterface(int index) override {
        return inRange(index) ? rows_[index].interfaceName : "";
    }
    IOrvInterface* ClassCreate(int index) override {
        return inRange(index) ? rows_[index].create() : nullptr;
    }
    void ClassDestroy(int index, IOrvInterface* object) override {
        if (inRange(index))
            rows_[index].destroy(object);
    }
    void PathSet(const char* path) override { path_ = path ? path : ""; }
    // An empty path is given as null, so a record that never got a path and one that was given
    // null look the same.
    const char* PathGet() override { return path_.empty() ? nullptr : path_.c_str(); }
    // TestBroker calls this before ClassCreate, so a link it creates can already name its host
    // under "_broker".
    void SetAPI(IOrvAPI* api) override { setHostOrvAPI(api); }

private:
    static bool inRange(int index) { return index >= 0 && index < 2; }
    // The position is the class index. Both rows offer IOrvCom, so a search by interface alone
    // stops at TestLink, and FailLink is found only by its name.
    ClassEntry rows_[2] = {{"IOrvCom", "TestLink", createTestLink, destroyLink},
                           {"IOrvCom", "FailLink", createFailLink, destroyLink}};
    std::string path_;
};

} // namespace

// Built on the first call and then the same for every caller, so the path and the broker set on it
// persist.
TEST_EXPORT IOrvAPIBase* OrvDLL() {
    static TestRecord record;
    return &record;
}
