/*
 * Runs the broker lookup against throwaway folders: a test copies a small library into a subfolder
 * as OrvAPI.so, names the base folder with setOrvAPIFolder and then asks getOrvAPI for the object.
 * The broker in use and the host's broker are shared by the whole process, so the fixture clears
 * both around each test. The last two tests follow a broker further, into a link module: once
 * through the broker's own ObjectCreate, once by loading the module directly and handing its
 * record a broker.
 */
#include "core/OrvAPILocator.h"

#include "TestBroker.h"
#include "interfaces/IOrvAPIBase.h"
#include "interfaces/IOrvCom.h"
#include "platform/Library.h"
#include "platform/Paths.h"

#include "NamedOrvAPI.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string testlib = KIV_TESTLIB_DIR;

class OrvAPILocatorTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Drops the loaded broker and the host's one. The base folder is not put back, so each test
    // names its own before it looks for a broker.
    static void reset() {
        releaseOrvAPI();
        setHostOrvAPI(nullptr);
    }

    // Puts a test broker library as "OrvAPI.so" into base + subfolder.
    void place(const std::string& library, const std::string& subfolder) {
        // The subfolder is either empty or starts with a slash, and it is joined as text. With the
        // path operator "/", a right side such as "/bin" would count as absolute and replace the
        // base.
        fs::path target = base.path().string() + subfolder + "/OrvAPI.so";
        fs::create_directories(target.parent_path());
        // Overwriting lets one test put several libraries in the same place in turn; without it
        // copy_file fails on an existing target.
        fs::copy_file(testlib + "/" + library + ".so", target, fs::copy_options::overwrite_existing);
    }

    // The cast is unchecked, so this is only for brokers loaded from the test libraries, not for a
    // NamedOrvAPI set as host. A null result stays null.
    static ITestBroker* broker() { return static_cast<ITestBroker*>(getOrvAPI()); }

    TempFolder base;
};

TEST_F(OrvAPILocatorTest, BaseFolderLosesOneTrailingSeparator) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"/opt/kiv\\", "/opt/kiv"},
        {"/opt/kiv/", "/opt/kiv"},
        {"/opt/kiv", "/opt/kiv"},
        {"/", ""},
        {"\\", ""},
        {"/opt/kiv//", "/opt/kiv/"},
    };
    // Only the last character is cut, be it a slash or a backslash: "/opt/kiv//" keeps one slash
    // and "/" alone becomes empty.
    for (const Case& c : cases)
        EXPECT_EQ(setOrvAPIFolder(c.given), c.stored) << c.given;
    EXPECT_EQ(setOrvAPIFolder(nullptr), platform::programFolder());
}

TEST_F(OrvAPILocatorTest, FoundInTheLastButOneFolderAndToldWhere) {
    place("testmod_broker", "/release");
    // The trailing slash is given on purpose: the broker must be told the base folder in its
    // stored form, without it.
    setOrvAPIFolder((base.path().string() + "/").c_str());
    ITestBroker* api = broker();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->ReceivedDllFolder(), (base.path().string() + "/release").c_str());
    EXPECT_STREQ(api->ReceivedBaseFolder(), base.path().string().c_str());
    EXPECT_EQ(getOrvAPI(), api) << "loaded once, then kept";
}

TEST_F(OrvAPILocatorTest, FoldersAreTriedInTheirOrder) {
    place("testmod_broker", "/bin");
    place("testmod_broker_null", "/Orvane");
    setOrvAPIFolder(base.path().string().c_str());
    // The library in /Orvane loads but yields no object, and the search ends there instead of
    // going on to /bin. Once that file is gone, the same base folder leads to /bin.
    EXPECT_EQ(getOrvAPI(), nullptr) << "the first library that loads is the one used";

    fs::remove(base.path() / "Orvane" / "OrvAPI.so");
    ITestBroker* api = broker();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->ReceivedDllFolder(), (base.path().string() + "/bin").c_str());
}

TEST_F(OrvAPILocatorTest, OlderBrokerIsNotGivenTheBaseFolder) {
    // An empty subfolder puts the library straight into the base folder, which is therefore also
    // the library folder reported below.
    place("testmod_broker100", "");
    setOrvAPIFolder(base.path().string().c_str());
    ITestBroker* api = broker();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->ReceivedDllFolder(), base.path().string().c_str());
    EXPECT_EQ(api->ReceivedBaseFolder(), nullptr);
}

TEST_F(OrvAPILocatorTest, MissingExportOrNullObjectGivesNoBroker) {
    for (const char* library : {"testmod_broker_noexport", "testmod_broker_null"}) {
        place(library, "/bin");
        setOrvAPIFolder(base.path().string().c_str());
        EXPECT_EQ(getOrvAPI(), nullptr) << library;
    }
    // A failed attempt leaves nothing behind: the next call searches again.
    place("testmod_broker", "/bin");
    EXPECT_NE(getOrvAPI(), nullptr);
}

TEST_F(OrvAPILocatorTest, AfterReleaseTheNextCallSearchesAgain) {
    place("testmod_broker", "/Orvane");
    setOrvAPIFolder(base.path().string().c_str());
    ASSERT_NE(getOrvAPI(), nullptr);
    releaseOrvAPI();
    // With the folder renamed, "/release" can only be reported by a new search, not by a
    // remembered location.
    fs::rename(base.path() / "Orvane", base.path() / "release");
    ITestBroker* api = broker();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->ReceivedDllFolder(), (base.path().string() + "/release").c_str());
}

TEST_F(OrvAPILocatorTest, CurrentDirectoryIsNotSearched) {
    place("testmod_broker", "");
    // The working directory belongs to the whole process, so it is put back right after the
    // lookup, before the result is checked.
    fs::path previous = fs::current_path();
    fs::current_path(base.path());
    setOrvAPIFolder(nullptr);
    IOrvAPI* api = getOrvAPI();
    fs::current_path(previous);
    EXPECT_EQ(api, nullptr);
}

TEST_F(OrvAPILocatorTest, HostBrokerIsKeptOnlyWhenItIsOne) {
    NamedOrvAPI host("iorvapi");
    NamedOrvAPI record("IOrvAPIBase");
    setOrvAPIFolder(base.path().string().c_str()); // nothing to find there

    // The interface name decides, whatever its case. A refused object leaves the earlier host in
    // place, while null is accepted and removes it.
    EXPECT_TRUE(setHostOrvAPI(&host));
    EXPECT_EQ(getOrvAPI(), &host);
    EXPECT_FALSE(setHostOrvAPI(&record));
    EXPECT_EQ(getOrvAPI(), &host);
    EXPECT_TRUE(setHostOrvAPI(nullptr));
    EXPECT_EQ(getOrvAPI(), nullptr);
}

TEST_F(OrvAPILocatorTest, LinkModuleCreatedThroughTheBrokerUsesTheBrokerThatLoadedIt) {
    place("testmod_broker", "/bin");
    setOrvAPIFolder(base.path().string().c_str());
    ITestBroker* api = broker();
    ASSERT_NE(api, nullptr);

    // The failed creation must not count as a live object: LiveObjects is 1 after the successful
    // one that follows.
    EXPECT_EQ(api->ObjectCreate("IOrvCom", "FailLink", ""), nullptr);
    auto* link = static_cast<IOrvCom*>(api->ObjectCreate("iorvcom", "testmod_link", nullptr));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(api->LiveObjects(), 1);
    EXPECT_STREQ(link->InterfaceName(), "IOrvCom");
    EXPECT_EQ(link->InterfaceVersion(), 100);
    EXPECT_STREQ(link->Name(), "TestLink");
    EXPECT_EQ(link->Version(), 7);

    char value[ORV_TEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(link->ParamGetValue("_broker", value), 1);
    EXPECT_STREQ(value, "TestBroker");

    // "@" takes a block of name=value lines. The blank before "=" does not hinder finding "_port",
    // but the one after it stays in the value, giving " 3". Lookups ignore case, and ParamGetName
    // returns the module's own spelling.
    EXPECT_EQ(link->ParamSet("@", "speed=115200\n_port = 3\n"), 1);
    ASSERT_EQ(link->ParamGetValue("SPEED", value), 1);
    EXPECT_STREQ(value, "115200");
    ASSERT_EQ(link->ParamGetValue("_Port", value), 1);
    EXPECT_STREQ(value, " 3");
    ASSERT_EQ(link->ParamGetName(1, value), 1);
    EXPECT_STREQ(value, "_Port");

    const unsigned char out[2] = {0x5a, 0xa5};
    unsigned char in[4] = {};
    // Before Open a transfer answers -1 and leaves a text for LastError. Afterwards the count is
    // what was received, 2, although the buffer takes 4.
    EXPECT_EQ(link->txrx(2, out, sizeof in, in), -1);
    link->LastError(value);
    EXPECT_STREQ(value, "link not open");
    ASSERT_EQ(link->Open(), 1);
    EXPECT_EQ(link->txrx(2, out, sizeof in, in), 2);
    EXPECT_EQ(in[1], 0xa5);
    EXPECT_EQ(link->Close(), 1);

    // The link goes back to the broker that created it, which brings its count to 0.
    api->ObjectRelease(link);
    EXPECT_EQ(api->LiveObjects(), 0);
}

TEST_F(OrvAPILocatorTest, ModuleKeepsTheBrokerItsRecordWasHandedApartFromTheHost) {
    platform::Library module;
    ASSERT_TRUE(module.open(testlib + "/testmod_link.so")) << module.error();
    auto entry = module.function<OrvDLLFunction>(ORV_DLL_EXPORT);
    ASSERT_NE(entry, nullptr);
    IOrvAPIBase* record = entry();
    ASSERT_EQ(record->ClassGetCount(), 2);
    auto* link = static_cast<IOrvCom*>(record->ClassCreate(0));
    ASSERT_NE(link, nullptr);
    char value[ORV_TEXT_BUFFER_SIZE] = {};

    setOrvAPIFolder(base.path().string().c_str());
    ASSERT_EQ(link->ParamGetValue("_broker", value), 1);
    EXPECT_STREQ(value, "none") << "nothing handed in, and no broker beside the program";

    NamedOrvAPI host("IOrvAPI");
    NamedOrvAPI other("IOrvAPIBase");
    record->SetAPI(&host);
    // The second object is not a broker by its name, so the record keeps the first and the link
    // still reports "Host".
    record->SetAPI(&other);
    link->ParamGetValue("_broker", value);
    EXPECT_STREQ(value, "Host");
    EXPECT_EQ(getOrvAPI(), nullptr) << "the module's broker is its own, not the program's";

    record->SetAPI(nullptr);
    link->ParamGetValue("_broker", value);
    EXPECT_STREQ(value, "none");
    // The record that created the link destroys it, under the same class index, while the module
    // is still open.
    record->ClassDestroy(0, link);
}

} // namespace
