#include "diag/test_interface/TestDllClient.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(TestDllClient, ForwardsEverySlotToTheLibrarysObject) {
    TestDllClient client("ParamTestLibrary.so", KIV_TESTLIB_DIR);
    ASSERT_TRUE(client.IsLoaded());
    EXPECT_EQ(client.boundExports(), 28);
    EXPECT_STREQ(client.InterfaceName(), "IOrvTest");
    EXPECT_EQ(client.InterfaceVersion(), 100);
    EXPECT_STREQ(client.Name(), "ParamTest");
    EXPECT_EQ(client.Version(), 7);
    IOrvInterface* second = static_cast<OrvInterface*>(&client);
    EXPECT_STREQ(second->Name(), "ParamTest") << "the second interface part forwards the same way";

    char list[ORV_TEST_PARAM_LIST_SIZE];
    client.GetParamList(list);
    EXPECT_STREQ(list, "p=1,q=\"x,y\"");
    EXPECT_EQ(client.SetParamList("p = 5, q = \"a,b\""), 1);
    client.GetParamList(list);
    EXPECT_STREQ(list, "p=5,q=\"a,b\"");
    EXPECT_EQ(client.SetParamList("p=1,,"), 0);
    char error[ORV_TEST_ERROR_SIZE];
    EXPECT_EQ(client.LastError(error), 11);
    EXPECT_STREQ(error, "Error in =");

    EXPECT_EQ(client.Execute("nope"), 0);
    EXPECT_EQ(client.LastError(error), 5);
    std::uint32_t counters[4] = {1, 1, 1, 1};
    client.Stat(&counters[0], &counters[1], &counters[2], &counters[3]);
    EXPECT_EQ(counters[0] + counters[1] + counters[2] + counters[3], 0u);

    client.UnloadDLL();
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(client.boundExports(), 0);
    EXPECT_EQ(client.Name(), nullptr);
    EXPECT_EQ(client.Execute("hold"), 0);
}

TEST(TestDllClient, AMissingExportLeavesOnlyItsSlotInert) {
    TestDllClient client("ParamTestLibraryNoStat.so", KIV_TESTLIB_DIR);
    ASSERT_TRUE(client.IsLoaded());
    EXPECT_EQ(client.boundExports(), 27);
    std::uint32_t counters[4] = {1, 2, 3, 4};
    client.Stat(&counters[0], &counters[1], &counters[2], &counters[3]);
    EXPECT_EQ(counters[3], 4u) << "nothing was called";
    EXPECT_STREQ(client.Name(), "ParamTest");
    char list[ORV_TEST_PARAM_LIST_SIZE];
    client.GetParamList(list);
    EXPECT_STREQ(list, "p=1,q=\"x,y\"");
}

TEST(TestDllClient, ALibraryThatCannotBeFoundIsNotLoaded) {
    TestDllClient client("NoSuchTestLibrary.so", KIV_TESTLIB_DIR);
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(client.Execute("hold"), 0);
}

// Ten objects fill the table; the eleventh DLLInit answers -1, and a client given that handle reports
// the library as not loaded rather than forwarding calls to an invalid handle.
TEST(TestDllClient, AFullHandleTableIsALoadFailure) {
    std::vector<std::unique_ptr<TestDllClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<TestDllClient>("ParamTestLibrary.so", KIV_TESTLIB_DIR));
        ASSERT_TRUE(clients.back()->IsLoaded()) << i;
        EXPECT_EQ(clients.back()->instanceHandle(), i);
    }
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_TESTLIB_DIR) + "/ParamTestLibrary.so"));
    EXPECT_EQ(library.function<int (*)()>("DLLInit")(), -1);

    TestDllClient eleventh("ParamTestLibrary.so", KIV_TESTLIB_DIR);
    EXPECT_FALSE(eleventh.IsLoaded());
    EXPECT_EQ(eleventh.boundExports(), 0);

    clients[4].reset();
    TestDllClient again("ParamTestLibrary.so", KIV_TESTLIB_DIR);
    ASSERT_TRUE(again.IsLoaded());
    EXPECT_EQ(again.instanceHandle(), 4) << "the first free entry";
}

// Calls on two handles run side by side; calls on one handle wait for each other.
TEST(TestDllClient, EachEntrySerialisesItsOwnCallsOnly) {
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_TESTLIB_DIR) + "/ParamTestLibrary.so"));
    auto init = library.function<int (*)()>("DLLInit");
    auto term = library.function<void (*)(int)>("DLLTerm");
    auto execute = library.function<int (*)(int, const char*)>("Execute");
    auto count = library.function<int (*)(int)>("Count");
    const int a = init();
    const int b = init();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    auto together = [&](int first, int second) {
        std::thread one([&] { execute(first, "hold"); });
        std::thread two([&] { execute(second, "hold"); });
        one.join();
        two.join();
    };
    together(a, a);
    EXPECT_EQ(count(a), 1) << "one handle: one after the other";
    together(a, b);
    EXPECT_EQ(count(a), 2) << "two handles: together";
    EXPECT_EQ(execute(11, "hold"), 0);
    EXPECT_EQ(execute(-1, "hold"), 0);
    term(a);
    term(b);
    term(a);
}

} // namespace
