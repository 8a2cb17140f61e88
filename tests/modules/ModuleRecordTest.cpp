/*
 * Checks the table of classes that a module library offers and the string formatting helpers. A
 * registration function passed to the constructor fills the record; rows are then read, and
 * objects created and destroyed, by index. A global counter of live objects shows whether creation
 * and destruction really happened. The broker test changes what getOrvAPI returns for the whole
 * process, so it has to undo that before it ends.
 */
#include "modules/frame/FormatString.h"
#include "modules/frame/OrvAPIBase.h"

#include "core/OrvAPILocator.h"
#include "core/OrvObject.h"

#include "NamedOrvAPI.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int liveThings = 0;

class IThing : public IOrvObject {
protected:
    // Protected and not virtual, so nobody can delete an object through the interface; destruction
    // has to go through the row that knows the concrete class.
    ~IThing() = default;
};

class Thing : public OrvObjectImpl<IThing> {
public:
    Thing() { ++liveThings; }
    ~Thing() override { --liveThings; }
};

class Throwing : public OrvObjectImpl<IThing> {
public:
    // An int is not a std::exception, so ClassCreate passes the test only if it stops exceptions
    // of any type.
    Throwing() { throw 42; }
};

// Eleven entries take the table from capacity 0 past its first growth and into the second, which
// leaves it at 20.
constexpr const char* CLASS_NAMES[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"};

void registerEleven(OrvAPIBase& record) {
    for (const char* name : CLASS_NAMES)
        registerClass<Thing, IThing>(record, "IThing", name);
}

void registerTwo(OrvAPIBase& record) {
    registerClass<Thing, IThing>(record, "IThing", "Thing");
    registerClass<Throwing, IThing>(record, "IThing", "Throwing");
}

} // namespace

TEST(ModuleRecordTest, IdentifiesItself) {
    OrvAPIBase record(nullptr);
    EXPECT_STREQ(record.InterfaceName(), "IOrvAPIBase");
    EXPECT_EQ(record.InterfaceVersion(), 120);
    EXPECT_STREQ(record.Name(), "OrvAPIBase");
    EXPECT_EQ(record.Version(), 120);
    // The record does not hand itself out, even under the name it reports.
    EXPECT_EQ(record.AcquireInterface("IOrvAPIBase"), nullptr);
    EXPECT_EQ(record.ClassGetCount(), 0);
    EXPECT_EQ(record.capacity(), 0);
}

TEST(ModuleRecordTest, ElevenClassesGrowTheTableTwiceAndKeepTheirOrder) {
    OrvAPIBase record(registerEleven);
    ASSERT_EQ(record.ClassGetCount(), 11);
    EXPECT_EQ(record.capacity(), 20);
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(record.ClassGetName(i), CLASS_NAMES[i]);
        EXPECT_STREQ(record.ClassGetInterface(i), "IThing");
    }
}

TEST(ModuleRecordTest, IndexesOutOfRangeAreQuietlyEmpty) {
    OrvAPIBase record(registerTwo);
    // With two rows, 2 is the first index past the end. Names come back as empty strings, not
    // null, so callers may compare them unchecked.
    for (int index : {-1, 2, 1000}) {
        ASSERT_NE(record.ClassGetName(index), nullptr);
        EXPECT_STREQ(record.ClassGetName(index), "");
        EXPECT_STREQ(record.ClassGetInterface(index), "");
        EXPECT_EQ(record.ClassCreate(index), nullptr);
    }
    // Nothing to compare here: the call passes by returning without touching a row.
    record.ClassDestroy(2, nullptr);
}

TEST(ModuleRecordTest, ObjectsLiveFromCreateToDestroyThroughTheirRow) {
    OrvAPIBase record(registerTwo);
    IOrvInterface* object = record.ClassCreate(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(liveThings, 1);
    record.ClassDestroy(0, object);
    EXPECT_EQ(liveThings, 0);
    EXPECT_EQ(record.ClassCreate(1), nullptr) << "a constructor that throws yields null, nothing escapes";
}

TEST(ModuleRecordTest, PathIsKeptAsACopy) {
    OrvAPIBase record(nullptr);
    EXPECT_EQ(record.PathGet(), nullptr);
    std::string path = "/opt/kiv/Voidrel.so";
    record.PathSet(path.c_str());
    // Changing the source string shows that the record does not keep the caller's pointer. An
    // empty path later clears the stored one back to null.
    path = "changed";
    EXPECT_STREQ(record.PathGet(), "/opt/kiv/Voidrel.so");
    record.PathSet("");
    EXPECT_EQ(record.PathGet(), nullptr);
}

TEST(ModuleRecordTest, SetAPIKeepsOnlyABrokerOrNull) {
    OrvAPIBase record(nullptr);
    // The lower-case name is accepted, so the interface name is compared without regard to case.
    NamedOrvAPI broker("iorvapi");
    NamedOrvAPI other("IOrvAPIBase");
    record.SetAPI(&broker);
    EXPECT_EQ(getOrvAPI(), &broker);
    record.SetAPI(reinterpret_cast<IOrvAPI*>(&other));
    EXPECT_EQ(getOrvAPI(), &broker) << "another interface leaves the broker as it was";
    // The broker is a local of this test, so the global pointer must let go of it before the test
    // returns.
    record.SetAPI(nullptr);
    EXPECT_NE(getOrvAPI(), &broker);
    releaseOrvAPI();
}

TEST(FormatStringTest, ReplacesTheTextAndCutsAtItsLimit) {
    std::string text = "old content";
    formatString(text, "%s-%d", "run", 7);
    EXPECT_EQ(text, "run-7");
    // 5000 characters exceed both limits, and the result is one shorter than the limit, which
    // leaves room for the terminating zero.
    formatString(text, "%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(text.size(), static_cast<std::size_t>(FORMAT_STRING_LIMIT - 1));
    formatText(text, "%s", std::string(5000, 'y').c_str());
    EXPECT_EQ(text.size(), static_cast<std::size_t>(FORMAT_TEXT_LIMIT - 1));
    formatText(text, "%s", "");
    EXPECT_TRUE(text.empty());
}
