/*
 * Keeps a registry by name: LinkAttach writes an object into the variable registered for a link
 * name and passes the change on to the watchers of that name, while AcquireInterface and
 * InterfaceGetName answer from the interface table.
 */
#include "tools/Brevoc/OrvLink.h"

#include <strings.h>

#include <iterator>

namespace brevoc {

IOrvInterface* OrvLink::AcquireInterface(const char* name) {
    if (!name)
        return nullptr;
    // The registry's own name matches in any letter case and is tested before the table, whose
    // lookup is case-sensitive.
    if (::strcasecmp(name, IORV_LINK_NAME) == 0)
        return this;
    auto found = interfaces_.find(name);
    return found == interfaces_.end() ? nullptr : found->second;
}

int OrvLink::LinkAttach(const char* name, IOrvInterface* object) {
    if (!name)
        return 0;
    auto link = links_.find(name);
    if (link == links_.end())
        return 0;
    *link->second = object;
    // The owner's variable is written first, so a watcher that reads it sees the new object.
    // LinkRelease takes the same path with null.
    auto [first, last] = watchers_.equal_range(name);
    for (auto it = first; it != last; ++it) {
        IOrvInterface* answer = it->second->AcquireInterface(IORV_LINK_NAME);
        if (!answer)
            continue;
        static_cast<IOrvLink*>(answer)->LinkAttach(name, object);
        it->second->ReleaseInterface(answer);
    }
    return 1;
}

const char* OrvLink::InterfaceGetName(int index) {
    if (index < 0 || index >= static_cast<int>(interfaces_.size()))
        return nullptr;
    return std::next(interfaces_.begin(), index)->first.c_str();
}

void OrvLink::registerLink(const char* name, IOrvInterface** variable) {
    if (!name)
        return;
    if (variable)
        links_[name] = variable;
    else
        links_.erase(name);
}

void OrvLink::registerInterface(const char* name, IOrvInterface* object) {
    if (!name)
        return;
    if (object)
        interfaces_[name] = object;
    else
        interfaces_.erase(name);
}

void OrvLink::addWatcher(const char* name, IOrvInterface* watcher) {
    if (name && watcher)
        watchers_.emplace(name, watcher);
}

} // namespace brevoc
