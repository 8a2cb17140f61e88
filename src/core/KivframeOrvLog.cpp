/*
 * Keeps a fixed table of log modules and passes their lines on to at most two places, the program
 * log and the owner's gate. AddModule hands out a slot index, which Write and RemoveModule take
 * back; a slot is free while its client pointer is null. Levels live in the clients, so command
 * reads and changes them through the stored pointers, and a client must be removed before it is
 * destroyed. Write does not compare a line's level with the client's.
 */
#include "core/KivframeOrvLog.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "core/KivGate.h"
#include "core/KivOStream.h"
#include "core/KivframeDebug.h"

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, hence the casts to unsigned
        // char.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool beginsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a shorter text, so "le" against "level" compares unequal instead
    // of reading past the end.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// Takes the lowest free slot, so an index given up by RemoveModule is reused by a later module.
// With every slot taken the result is -1, which Write and RemoveModule ignore.
int KivframeOrvLog::AddModule(OrvLogClient* client, const char* name) {
    for (int i = 0; i < maxModules; ++i) {
        if (entries_[i].client == nullptr) {
            entries_[i].client = client;
            entries_[i].name = std::string(name != nullptr ? name : "").substr(0, 79);
            return i;
        }
    }
    return -1;
}

void KivframeOrvLog::RemoveModule(int index) {
    if (index < 0 || index >= maxModules)
        return;
    entries_[index].client = nullptr;
    entries_[index].name.clear();
}

void KivframeOrvLog::Write(const char* text, int level, int index) {
    if (index < 0 || index >= maxModules || text == nullptr)
        return;
    if (KivframeDebug* log = KivframeDebug::instance(); log != nullptr && log->enabled(KivframeDebug::Plain))
        log->log(KivframeDebug::Plain, text, entries_[index].name, level);
    if (owner_ == nullptr)
        return;
    // The owner's log gate; the target connects it to the communication log or to its log window.
    auto* gate =
        dynamic_cast<KivGate<KivOStream>*>(KivGateManager::instance()->findGate(owner_->name() + ".log"));
    // Null here covers a gate of another stream type as well as a null from findGate.
    if (gate == nullptr)
        return;
    if (KivKey<KivOStream> key{*gate}) {
        *key << owner_->name() << ": " << text << "\n";
        key->flush();
    }
}

void KivframeOrvLog::command(const char* arguments, std::ostream& out) {
    const std::string_view args = arguments != nullptr ? arguments : "";
    // Reads through the client pointer, so empty slots must be skipped before the call.
    auto report = [&out](const Entry& entry) {
        out << entry.name << " level = " << entry.client->level << "\n";
    };

    if (args.empty()) {
        for (int i = 0; i < maxModules; ++i) {
            if (entries_[i].client != nullptr)
                out << i << ": " << entries_[i].name << " level = " << entries_[i].client->level << "\n";
        }
        out << "level == -1 == diabled\n"
            << "Use ? for help\n";
        return;
    }
    if (beginsWith(args, "level")) {
        // "level %s = %d": the name is one word; blanks around "=" are optional, but a name written
        // against its "=" takes the "=" into the name.
        char name[256] = "";
        int level = 0;
        const std::string text(args);
        const int fields = std::sscanf(text.c_str(), "level %255s = %d", name, &level);
        // "level abc = 3" fills both fields; "level abc" fills one and a bare "level" gives EOF,
        // so neither changes a level.
        const bool haveLevel = fields == 2;
        bool selected = false;
        for (Entry& entry : entries_) {
            if (entry.client == nullptr)
                continue;
            // The loop goes on after a match, so modules that share a name are all set.
            if (!equalNoCase(name, "all") && !equalNoCase(name, entry.name))
                continue;
            selected = true;
            // Without a level the command only shows the module's current one.
            if (haveLevel)
                entry.client->level = level;
            report(entry);
        }
        if (!selected)
            out << "ERROR: Wrong name of log module " << name << "\n";
        return;
    }
    if (beginsWith(args, "off")) {
        for (Entry& entry : entries_) {
            if (entry.client == nullptr)
                continue;
            entry.client->level = -1;
            report(entry);
        }
        return;
    }
    if (args != "?")
        out << "ERROR: Incorrect subdommand " << args << "\n";
    out << "Sub-commands:\n"
        << "  <empty>              - display status\n"
        << "  off                  - disable all logs\n"
        << "  level <name>=<level> - set logging level for one module\n"
        << "  level all=<level>    - set logging level for all modules\n";
}
