#pragma once
// The link registry of a module object: link names bound to the owner's variables, interfaces answered
// by name, and watchers told when a link changes. It hands objects around and owns none of them.

#include "interfaces/IOrvLink.h"

#include <map>
#include <string>

namespace brevoc {

class OrvLink final : public IOrvLink {
public:
    const char* InterfaceName() override { return IORV_LINK_NAME; }
    int InterfaceVersion() override { return IORV_LINK_VERSION; }
    const char* Name() override { return "OrvLink"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* name) override;
    void ReleaseInterface(IOrvInterface*) override {}

    int LinkAttach(const char* name, IOrvInterface* object) override;
    int LinkRelease(const char* name) override { return LinkAttach(name, nullptr); }
    int InterfaceGetCount() override { return static_cast<int>(interfaces_.size()); }
    const char* InterfaceGetName(int index) override;
    int LinkGetCount() override { return static_cast<int>(links_.size()); }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    IOrvInterface* LinkGetInterface(int) override { return nullptr; }

    // With no variable, every entry of that name goes; with no name, nothing happens.
    void registerLink(const char* name, IOrvInterface** variable);
    void registerInterface(const char* name, IOrvInterface* object);
    void addWatcher(const char* name, IOrvInterface* watcher);

private:
    std::map<std::string, IOrvInterface**> links_;
    std::map<std::string, IOrvInterface*> interfaces_;
    // Equal names keep the order in which they were added.
    std::multimap<std::string, IOrvInterface*> watchers_;
};

} // namespace brevoc
