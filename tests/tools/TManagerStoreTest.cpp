// The target manager's name/value store in the registry, as a table of stores before and after.

#include "tools/OrvTManager/TManagerStore.h"

#include "platform/Registry.h"

#include "TManagerTestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace {

using Store = std::map<std::string, std::pair<std::string, std::string>>; // sub-key -> N, V

// Opening with true creates a missing key. An empty `store` therefore creates nothing, and a case
// with no entries before it starts without the store key itself.
void write(const Store& store) {
    for (const auto& [key, entry] : store) {
        auto sub = platform::RegistryKey::open(std::string(orvtm::TMANAGER_STORE_KEY) + "\\" + key, true);
        ASSERT_TRUE(sub);
        sub->setString("N", entry.first);
        sub->setString("V", entry.second);
    }
}

Store read() {
    Store store;
    auto key = platform::RegistryKey::open(orvtm::TMANAGER_STORE_KEY, false);
    // A missing store key reads as an empty store, so the cases do not tell the two apart.
    if (!key)
        return store;
    for (const std::string& name : key->subKeyNames()) {
        auto sub = platform::RegistryKey::open(std::string(orvtm::TMANAGER_STORE_KEY) + "\\" + name, false);
        // The question mark stands for a missing value, which keeps it distinct from one stored as
        // empty text.
        store[name] = {sub->getString("N").value_or("?"), sub->getString("V").value_or("?")};
    }
    return store;
}

Store numbered(int from, int to) {
    Store store;
    for (int n = from; n <= to; ++n)
        store["P" + std::to_string(n)] = {"name" + std::to_string(n), "v"};
    return store;
}

// Takes the store by value, so the caller's copy stays as it was. An existing key is replaced,
// which serves both the cases that add an entry and those that rewrite one.
Store with(Store store, const std::string& key, const std::string& name, const std::string& value) {
    store[key] = {name, value};
    return store;
}

Store without(Store store, const std::string& key) {
    store.erase(key);
    return store;
}

struct SetCase {
    const char* what;
    Store before;
    // Without a value, `name` and `value` are passed as null pointers, which is not the same as
    // empty text.
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool result;
    Store after;
};

} // namespace

// A new name takes the lowest free number: P2 between P1 and P3, P4 after P1 to P3, and P1 when
// only P150 is used. Whole stores are compared, so an entry changed by mistake also fails the
// case.
TEST(TManagerStoreTest, ConfigSetWritesAddsAndDeletes) {
    const Store p1p3 = {{"P1", {"ConnectSpec", "Emu=Strovik"}}, {"P3", {"/bin/dbg", "x"}}};
    const SetCase cases[] = {
        {"first entry of an empty store", {}, "ComLink", "x", true, {{"P1", {"ComLink", "x"}}}},
        {"the gap between P1 and P3", p1p3, "new", "y", true, with(p1p3, "P2", "new", "y")},
        {"P100 when P1 to P99 are used", numbered(1, 99), "new", "y", true,
         with(numbered(1, 99), "P100", "new", "y")},
        {"after the highest when there is no gap", numbered(1, 3), "new", "y", true,
         with(numbered(1, 3), "P4", "new", "y")},
        {"a number beyond 99 does not hide the gap",
         {{"P150", {"far", "1"}}},
         "new",
         "y",
         true,
         {{"P150", {"far", "1"}}, {"P1", {"new", "y"}}}},
        {"an existing name in any case is written again", p1p3, "CONNECTSPEC", "Emu=WEX", true,
         with(p1p3, "P1", "CONNECTSPEC", "Emu=WEX")},
        {"no value deletes the name", p1p3, "connectspec", std::nullopt, true, without(p1p3, "P1")},
        {"an empty value deletes it too", p1p3, "/BIN/DBG", "", true, without(p1p3, "P3")},
        {"deleting a name that is not there", p1p3, "other", std::nullopt, false, p1p3},
        {"no name and no value empty the store", numbered(1, 12), std::nullopt, std::nullopt, true, {}},
        {"keys that are not entries are left alone",
         {{"Px", {"a", "b"}}, {"P2", {"a", "b"}}},
         std::nullopt,
         std::nullopt,
         true,
         {{"Px", {"a", "b"}}}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so no case sees the entries of another.
        TManagerRegistry registry;
        write(c.before);
        EXPECT_EQ(orvtm::configSet(c.name ? c.name->c_str() : nullptr, c.value ? c.value->c_str() : nullptr),
                  c.result);
        EXPECT_EQ(read(), c.after);
    }
}

TEST(TManagerStoreTest, ConfigGetFindsNamesInAnyCase) {
    TManagerRegistry registry;
    std::string value = "unchanged";
    EXPECT_FALSE(orvtm::configGet("ConnectSpec", &value)) << "no store at all";
    // Q3 has the shape of an entry but not the P and number of its key, so its name must not be
    // found. P2 holds an empty value, which still counts as found.
    write({{"P1", {"ConnectSpec", "Emu=Strovik;Port=USB"}}, {"P2", {"/opt/dbg", ""}}, {"Q3", {"q", "w"}}});
    EXPECT_TRUE(orvtm::configGet("connectSPEC", &value));
    EXPECT_EQ(value, "Emu=Strovik;Port=USB");
    EXPECT_TRUE(orvtm::configGet("/OPT/DBG", &value));
    EXPECT_EQ(value, "");
    // A null pointer for the value only asks whether the name is there.
    EXPECT_TRUE(orvtm::configGet("/opt/dbg", nullptr));
    EXPECT_FALSE(orvtm::configGet("q", &value)) << "not an entry key";
    EXPECT_FALSE(orvtm::configGet("missing", &value));
}
