/*
 * Exercises the object broker as a program uses it: load it from the program folder, ask it for an
 * object by interface and module, and give the object back. The fixture fetches the broker before
 * each test, and tests that need the test libraries point its base folder at them first. A request
 * that fails returns null and leaves its reason in LastError. Test libraries count what happens to
 * them, which lets the tests see destructions and loads that the broker does not report.
 */
#include "TempFolder.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder must be set before getOrvAPI is called, as it tells where OrvAPI.so is looked
        // for.
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr) << "no OrvAPI.so in " << KIV_BIN_DIR;
    }

    IOrvAPI* broker = nullptr;
};

const std::string RECORDS_MODULE = std::string(KIV_TESTLIB_DIR) + "/testmod_records.so";

// Opens the library a second time. The system gives a process the same instance of a library that
// is already loaded, so the counter read is the one that the broker's releases raise. -1 means
// that the library or the function was not found and cannot be mistaken for a count.
int destroyCount(int row) {
    platform::Library library;
    if (!library.open(RECORDS_MODULE))
        return -1;
    auto count = library.function<int (*)(int)>("testDestroyCount");
    return count ? count(row) : -1;
}

TEST_F(BrokerTest, IsTheBrokerOfTheProgramFolder) {
    EXPECT_STREQ(broker->InterfaceName(), "IOrvAPI");
    EXPECT_GE(broker->InterfaceVersion(), 101);
    EXPECT_STREQ(broker->LastError(), "");
}

TEST_F(BrokerTest, CreatesByModuleFileNameWithTheInterfaceInAnyCase) {
    for (const char* interfaceName : {"IOrvEmu", "iorvemu", "IORVEMU"}) {
        IOrvInterface* object = broker->ObjectCreate(interfaceName, "Voidrel", "");
        ASSERT_NE(object, nullptr) << interfaceName << ": " << broker->LastError();
        EXPECT_STREQ(object->InterfaceName(), "IOrvEmu");
        EXPECT_STREQ(object->Name(), "Voidrel");
        EXPECT_EQ(object->Version(), 330);
        broker->ObjectRelease(object);
    }
    // A module name with the ending .dll finds the same module, and the last argument may be null
    // as well as empty.
    IOrvInterface* byDllName = broker->ObjectCreate("IOrvEmu", "Voidrel.dll", nullptr);
    ASSERT_NE(byDllName, nullptr) << broker->LastError();
    broker->ReleaseInterface(byDllName);
}

TEST_F(BrokerTest, CreatesByClassNameOrLibraryPathAndReleasesThroughTheMakingRecord) {
    broker->SetBaseFolder(KIV_TESTLIB_DIR);
    IOrvInterface* byClass = broker->ObjectCreate("IOrvEmu", "testemualpha", "");
    ASSERT_NE(byClass, nullptr) << broker->LastError();
    EXPECT_STREQ(byClass->Name(), "TestEmuAlpha");

    IOrvInterface* byPath = broker->ObjectCreate("IOrvCom", RECORDS_MODULE.c_str(), "");
    ASSERT_NE(byPath, nullptr) << broker->LastError();
    EXPECT_STREQ(byPath->Name(), "TestLinkBeta") << "the first class of the interface in that library";

    broker->ObjectRelease(byPath);
    // Row 1 is the link and row 0 the emulator. The emulator's count must still be 0, which shows
    // that a release reaches only the object it was given.
    EXPECT_EQ(destroyCount(1), 1);
    EXPECT_EQ(destroyCount(0), 0);
    broker->ObjectRelease(byClass);
    EXPECT_EQ(destroyCount(0), 1);
    // The object no longer exists, so the broker has to recognise the address among those it
    // handed out and must not call through it.
    broker->ObjectRelease(byClass);
    EXPECT_EQ(destroyCount(0), 1) << "an object given back twice is destroyed once";
}

TEST_F(BrokerTest, FailuresAreOrdinaryAndSayWhy) {
    struct Case {
        const char* interfaceName;
        std::string module;
        // Text that LastError must contain. Only this part is compared, so the rest of the message
        // may change.
        const char* mentions;
    };
    const Case cases[] = {
        {"IOrvEmu", "NoSuchModule", "NoSuchModule"},
        {"IOrvEmu", std::string(KIV_TESTLIB_DIR) + "/testmod_norecord.so", "No module record"},
        {"IOrvEmu", std::string(KIV_TESTLIB_DIR) + "/missing.so", "Cannot load"},
        {"IOrvJtag", "Voidrel", "IOrvJtag"},
    };
    broker->SetBaseFolder(KIV_TESTLIB_DIR);
    for (const Case& c : cases) {
        EXPECT_EQ(broker->ObjectCreate(c.interfaceName, c.module.c_str(), ""), nullptr) << c.module;
        EXPECT_NE(std::string(broker->LastError()).find(c.mentions), std::string::npos)
            << c.module << ": " << broker->LastError();
    }
    // The message has to name the class that was asked for.
    EXPECT_EQ(broker->ObjectCreate("IOrvEmu", "TestEmuFail", ""), nullptr);
    EXPECT_NE(std::string(broker->LastError()).find("TestEmuFail"), std::string::npos) << broker->LastError();
    EXPECT_EQ(broker->ObjectCreate(nullptr, "Voidrel", ""), nullptr);
    EXPECT_EQ(broker->ObjectCreate("IOrvEmu", "", ""), nullptr);

    int unknown = 0;
    // The address is that of an int, so a broker that called a method through it instead of
    // looking it up would crash.
    broker->ObjectRelease(reinterpret_cast<IOrvInterface*>(&unknown)); // not the broker's: ignored
}

// A search by class name does not load again, at every search, a library that it found to be no module;
// one that has changed since is looked at again.
TEST_F(BrokerTest, ALibraryWithoutARecordIsOpenedOncePerVersionWhileSearchingByClass) {
    TempFolder folder;
    const std::string plain = folder.file("Plain.so");
    std::filesystem::copy_file(std::string(KIV_TESTLIB_DIR) + "/testmod_norecord.so", plain);
    // The count is kept in an environment variable, which outlasts the unloading of a library,
    // unlike a variable inside it. Unset means no load so far.
    const auto loads = [] {
        const char* count = std::getenv("KIV_NORECORD_LOADS");
        return count ? std::atoi(count) : 0;
    };
    broker->SetBaseFolder(folder.path().c_str());
    // Another test in the same process may have loaded a copy of this library, so only the
    // difference is compared.
    const int before = loads();
    for (int search = 0; search < 3; ++search) {
        EXPECT_EQ(broker->ObjectCreate("IOrvEmu", "NoModuleOffersThis", ""), nullptr);
        EXPECT_NE(std::string(broker->LastError()).find("No module offers NoModuleOffersThis"),
                  std::string::npos)
            << broker->LastError();
    }
    EXPECT_EQ(loads(), before + 1);

    // Only the time of the file moves, its content stays. The new time alone must make the broker
    // open it again, once.
    std::filesystem::last_write_time(plain,
                                     std::filesystem::last_write_time(plain) + std::chrono::seconds(5));
    EXPECT_EQ(broker->ObjectCreate("IOrvEmu", "NoModuleOffersThis", ""), nullptr);
    EXPECT_EQ(loads(), before + 2) << "changed since it was looked at";
    // Takes the temporary folder away from the broker before the test ends.
    broker->SetBaseFolder("");
}

TEST_F(BrokerTest, TheEmptyLinkOpensAndAnswersNothing) {
    IOrvInterface* object = broker->ObjectCreate("IOrvCom", "CVoidrel", "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    // These casts are not checked at run time. They hold because the object was asked for as an
    // IOrvCom.
    auto* link = static_cast<IOrvCom*>(static_cast<IOrvObject*>(static_cast<IOrvIParam*>(object)));
    EXPECT_STREQ(link->InterfaceName(), "IOrvCom");
    const unsigned char request[3] = {1, 2, 3};
    unsigned char answer[8] = {};
    EXPECT_LT(link->txrx(3, request, 8, answer), 0) << "closed";
    // LastError copies into the caller's buffer, which has to offer this full size.
    char error[ORV_TEXT_BUFFER_SIZE];
    link->LastError(error);
    EXPECT_STREQ(error, "Link not open");
    EXPECT_NE(link->Open(), 0);
    EXPECT_NE(link->IsOpened(), 0);
    // Once open, the link accepts what is sent (tx returns the 3 bytes given) but has no answer: 0
    // bytes received is a success, unlike the negative result when closed.
    EXPECT_EQ(link->txrx(3, request, 8, answer), 0);
    EXPECT_EQ(link->tx(3, request), 3);
    EXPECT_EQ(link->rxNoWait(8, answer), 0);
    // The calls that succeeded have replaced the earlier "Link not open" by an empty text.
    link->LastError(error);
    EXPECT_STREQ(error, "");
    EXPECT_NE(link->Close(), 0);
    EXPECT_EQ(link->IsOpened(), 0);
    broker->ObjectRelease(object);
}

} // namespace
