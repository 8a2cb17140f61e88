/*
 * Checks a registry that maps interface names to objects and link names to caller-owned pointer
 * variables. Attaching an object under a link name writes the variable registered for it, then
 * asks the watchers of that name for a registry of their own, so the object is passed on to them;
 * releasing sets the variables back to null. The tests use real registries on both sides, with
 * watchers that log each request into a shared vector, so order and propagation can both be
 * compared.
 */
#include "tools/Brevoc/OrvLink.h"
#include "tools/Brevoc/OrvConnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brevoc::OrvLink;

namespace {

// A watcher with a registry of its own that records what it was told, or one that offers no registry.
class Watcher final : public IOrvInterface {
public:
    Watcher(std::vector<std::string>& told, std::string name, bool offersLink)
        : told_(told), name_(std::move(name)), offersLink_(offersLink) {
        // The registry writes through this address later, so the watcher must stay in place while
        // its registry is in use.
        registry.registerLink("OrvSync", &seen);
    }
    const char* InterfaceName() override { return "IWatcher"; }
    int InterfaceVersion() override { return 1; }
    const char* Name() override { return name_.c_str(); }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char* name) override {
        // Logged before the answer is chosen, so a watcher that offers no registry still shows up
        // in the order.
        told_.push_back(name_);
        return offersLink_ ? registry.AcquireInterface(name) : nullptr;
    }
    void ReleaseInterface(IOrvInterface*) override {}

    OrvLink registry;
    IOrvInterface* seen = nullptr;

private:
    // Held by reference, so the vector must outlive every watcher that logs to it.
    std::vector<std::string>& told_;
    std::string name_;
    bool offersLink_;
};

} // namespace

TEST(OrvLinkTest, TheConnectionObjectsRegistryAnswersAsSpecified) {
    brevoc::OrvConnect connect;
    // The cast is unchecked and relies on the requested name; the lower-case spelling must still
    // find the registry.
    auto* link = static_cast<IOrvLink*>(connect.AcquireInterface("iorvlink"));
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->InterfaceName(), "IOrvLink");
    EXPECT_EQ(link->InterfaceVersion(), 100);
    EXPECT_STREQ(link->Name(), "OrvLink");
    EXPECT_EQ(link->Version(), 100);
    EXPECT_EQ(link->AcquireInterface(nullptr), nullptr);
    EXPECT_EQ(link->AcquireInterface("IOrvSync"), nullptr);

    std::vector<std::string> told;
    Watcher sync(told, "sync", false);
    // Link names are exact; the registry's own interface name is not.
    EXPECT_EQ(link->LinkAttach("orvsync", &sync), 0);
    EXPECT_EQ(link->LinkAttach("OrvSync", &sync), 1);
    EXPECT_EQ(link->LinkRelease("OrvSync"), 1);
    EXPECT_EQ(link->LinkAttach(nullptr, &sync), 0);
    // Attached objects are not registered interfaces, so this stays 0 after the attach above,
    // while the link count stays 1 after the release.
    EXPECT_EQ(link->InterfaceGetCount(), 0);
    EXPECT_EQ(link->InterfaceGetName(0), nullptr);
    EXPECT_EQ(link->LinkGetCount(), 1);
    EXPECT_EQ(link->LinkGetID(0), 0);
    EXPECT_EQ(link->LinkGetName(0), nullptr);
    EXPECT_EQ(link->LinkGetInterface(0), nullptr);
}

TEST(OrvLinkTest, AttachingWritesTheVariableAndTellsWatchersInOrder) {
    std::vector<std::string> told;
    OrvLink registry;
    IOrvInterface* variable = nullptr;
    registry.registerLink("OrvSync", &variable);
    Watcher first(told, "first", true), silent(told, "silent", false), second(told, "second", true),
        other(told, "other", true);
    registry.addWatcher("OrvSync", &first);
    registry.addWatcher("OrvSync", &silent);
    registry.addWatcher("Other", &other);
    registry.addWatcher("OrvSync", &second);
    // A null name must match nothing: "other" is absent from the log below.
    registry.addWatcher(nullptr, &other);

    Watcher object(told, "object", false);
    EXPECT_EQ(registry.LinkAttach("OrvSync", &object), 1);
    EXPECT_EQ(variable, &object);
    EXPECT_EQ(told, (std::vector<std::string>{"first", "silent", "second"}));
    EXPECT_EQ(first.seen, &object);
    EXPECT_EQ(second.seen, &object);

    EXPECT_EQ(registry.LinkRelease("OrvSync"), 1);
    EXPECT_EQ(variable, nullptr);
    EXPECT_EQ(first.seen, nullptr);

    // A registry without the link name refuses, and removing a name's variable removes the link.
    registry.registerLink("OrvSync", nullptr);
    // The watchers of this name remain, but without a variable the attach is refused.
    EXPECT_EQ(registry.LinkAttach("OrvSync", &object), 0);
    EXPECT_EQ(registry.LinkGetCount(), 0);
}

TEST(OrvLinkTest, InterfacesAreFoundExactlyAndListedInNameOrder) {
    std::vector<std::string> told;
    OrvLink registry;
    Watcher b(told, "b", false), a(told, "a", false);
    // Registered in reverse, so index 0 giving "IAlpha" proves sorting by name.
    registry.registerInterface("IZeta", &b);
    registry.registerInterface("IAlpha", &a);
    registry.registerInterface(nullptr, &a);
    EXPECT_EQ(registry.AcquireInterface("IAlpha"), &a);
    EXPECT_EQ(registry.AcquireInterface("ialpha"), nullptr);
    EXPECT_EQ(registry.InterfaceGetCount(), 2);
    EXPECT_STREQ(registry.InterfaceGetName(0), "IAlpha");
    EXPECT_STREQ(registry.InterfaceGetName(1), "IZeta");
    EXPECT_EQ(registry.InterfaceGetName(2), nullptr);
    EXPECT_EQ(registry.InterfaceGetName(-1), nullptr);
    // Registering a name again replaces its object; null removes it, taking the count from 2 to 1.
    registry.registerInterface("IZeta", &a);
    EXPECT_EQ(registry.AcquireInterface("IZeta"), &a);
    registry.registerInterface("IZeta", nullptr);
    EXPECT_EQ(registry.InterfaceGetCount(), 1);
}
