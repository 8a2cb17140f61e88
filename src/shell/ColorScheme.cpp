/*
 * Keeps named colours in one process-wide table behind a mutex. Names are upper-cased, so case
 * does not matter, and only the low 24 bits of a colour are stored. The version advances under the
 * same lock as the change it reports.
 */
#include "shell/ColorScheme.h"

#include <map>
#include <mutex>
#include <string>

#include "shell/KivWindowKinds.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::uint32_t> colours; // by upper-case name
    int version = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

std::uint32_t ColorScheme::registerColor(std::string_view name, std::uint32_t defaultColor) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // emplace leaves an existing entry alone, so a colour set before registration wins over the
    // default.
    auto [at, added] = r.colours.emplace(toUpper(name), defaultColor & 0x00FFFFFF);
    if (added)
        ++r.version;
    return at->second;
}

void ColorScheme::setColor(std::string_view name, std::uint32_t color) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.colours[toUpper(name)] = color & 0x00FFFFFF;
    ++r.version;
}

int ColorScheme::getVersion() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.version;
}
