/*
 * Holds what the load window shows of a target's virtual I/O and flash programming, and passes the
 * user's changes back. setUp fills the style and erase policy lists by asking the target's
 * objects; after that refresh and flashTick pick up changes made elsewhere, and the selection
 * methods push the user's. Places in the lists differ from the target's own policy numbers, so
 * policyEntry turns a number into its place. The VIO and flash objects come in as arguments, may
 * be null and are not stored.
 */
#include "KivLoad/KivLoadTargetSettings.h"

#include <cctype>
#include <cstdlib>

#include "core/OrvTerminalBuf.h"

namespace {

// The position is the policy number, so the order is fixed and the probing loop in setUp must not
// run past the last name.
const char* const policyNames[] = {"Erase Chip", "Erase Modified Sectors", "Read-Modify-Write"};

// isalnum is undefined for negative values, which a plain char above 127 may have; the cast keeps
// it in range.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The run of letters and digits at the start of the text, after white space; with anywhere, the first
// run wherever it begins.
std::string leadingWord(const std::string& text, bool anywhere = false) {
    std::size_t start = 0;
    while (start < text.size() &&
           (anywhere ? !isWordChar(text[start]) : std::isspace(static_cast<unsigned char>(text[start])) != 0))
        ++start;
    std::size_t end = start;
    while (end < text.size() && isWordChar(text[end]))
        ++end;
    return text.substr(start, end - start);
}

// An empty prefix matches any text, so showVioStatus rules out an empty word before it calls this.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string withCrLf(const char* text) {
    std::string shown;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n')
            shown += '\r';
        shown += *p;
    }
    return shown;
}

} // namespace

void KivLoadTargetSettings::setUp(IKivLoadVio* vio, IKivLoadFlashSettings* flash) {
    vioAvailable = vio != nullptr;
    if (vio == nullptr) {
        styles = {"Disabled"};
        styleIndex = 0;
        vioStatus = noVio;
    } else {
        // The list is read while styleIndex is still -1; a later call keeps it and asks only for
        // the status.
        if (styleIndex == -1) {
            styles = {"Disabled"};
            OrvTerminalBuf<1000> out;
            if (vio->Execute("enable", &out) == nullptr) {
                const std::string listed = out.text();
                // One style per line after the header line.
                std::size_t line = listed.find('\n');
                while (line != std::string::npos) {
                    const std::size_t next = listed.find('\n', line + 1);
                    // On the last line next is npos and substr stops at the end of the text. A
                    // line such as "  * Window 2" gives "Window"; a blank one gives nothing and is
                    // skipped.
                    const std::string name = leadingWord(listed.substr(line + 1, next - line - 1), true);
                    if (!name.empty())
                        styles.push_back(name);
                    line = next;
                }
            }
            styleIndex = 0;
        }
        showVioStatus(vio, true);
    }

    if (flash == nullptr)
        return;
    flashEnable = flash->getFlashEnable();
    flashOptions = flash->getFlashOptions();
    if (flashOptions.empty()) {
        flashEnable = false;
        flash->setErasePolicy(0);
    }
    policies.clear();
    // Each number is written to the module and read back, and counts as accepted only when the
    // same number returns. Writing "1" and reading "1" adds policy 1, while "0", "1x" or an empty
    // text leaves it out.
    for (std::int32_t policy = 0; policy < 3; ++policy) {
        const std::string written = std::to_string(policy);
        std::string readBack;
        flash->ParamSet("ErasePolicy", written.c_str());
        if (flash->ParamGetValue("ErasePolicy", readBack) && !readBack.empty()) {
            char* end = nullptr;
            const long value = std::strtol(readBack.c_str(), &end, 10);
            if (*end == 0 && value == policy)
                policies.push_back({policyNames[policy], policy});
        }
    }
    // A held policy that the module did not accept gives way to the first accepted one: with 1 and
    // 2 accepted and 0 held, entry 0 is selected and policy 1 written. With none accepted the
    // index stays -1 and nothing is written.
    policyIndex = policies.empty() ? -1 : 0;
    const int current = policyEntry(flash->getErasePolicy());
    if (current >= 0)
        policyIndex = current;
    else if (policyIndex >= 0)
        flash->setErasePolicy(policies[policyIndex].policy);
}

void KivLoadTargetSettings::showVioStatus(IKivLoadVio* vio, bool select) {
    if (vio == nullptr) {
        vioStatus = noVio;
        return;
    }
    OrvTerminalBuf<1000> out;
    const char* error = vio->Execute(nullptr, &out);
    const std::string text = error == nullptr ? out.text() : error;
    if (error == nullptr && select) {
        const std::string current = leadingWord(text);
        // A status that names nothing selects nothing.
        if (!current.empty()) {
            for (std::size_t i = 0; i < styles.size(); ++i) {
                // The status may give just the start of a style's name, in either case; the first
                // entry that begins with it wins.
                if (startsWithNoCase(styles[i], current)) {
                    styleIndex = static_cast<int>(i);
                    break;
                }
            }
        }
    }
    vioStatus = withCrLf(text.c_str());
}

std::optional<std::string> KivLoadTargetSettings::selectStyle(int index, IKivLoadVio* vio) {
    if (vio == nullptr || index < 0 || index >= static_cast<int>(styles.size()))
        return std::nullopt;
    const std::string& style = styles[index];
    // Eight characters plus a matching prefix make this a whole-word test, so a longer name that
    // merely begins with "disabled" is still sent as "enable <style>".
    const bool disable = style.size() == 8 && startsWithNoCase(style, "disabled");
    const std::string command = disable ? "disable" : "enable " + style;
    OrvTerminalBuf<1000> out;
    std::optional<std::string> failure;
    // styleIndex moves only on success; after a failure it still names the former style. The
    // status is then fetched without select, so that it cannot change this choice.
    if (const char* error = vio->Execute(command.c_str(), &out); error != nullptr)
        failure = error;
    else
        styleIndex = index;
    showVioStatus(vio, false);
    return failure;
}

void KivLoadTargetSettings::refresh(IKivLoadVio* vio, std::uint32_t age) {
    // lastVioAge starts at 1, so an age of 0 or 1 asks nothing, and neither does an age already
    // seen.
    if (age > lastVioAge) {
        showVioStatus(vio, true);
        lastVioAge = age;
    }
}

int KivLoadTargetSettings::policyEntry(std::int32_t policy) const {
    for (std::size_t i = 0; i < policies.size(); ++i)
        if (policies[i].policy == policy)
            return static_cast<int>(i);
    return -1;
}

bool KivLoadTargetSettings::flashTick(IKivLoadFlashSettings* flash,
                                      const std::optional<std::string>& optionsEdited) {
    if (flash == nullptr)
        return false;
    bool changed = false;
    if (const bool enable = flash->getFlashEnable(); enable != flashEnable) {
        flashEnable = enable;
        changed = true;
    }
    // Edited text goes to the access before the options are read back, or the old ones would
    // replace the typing. flashRefusal stays until the next edit.
    if (optionsEdited) {
        flashOptions = *optionsEdited;
        flashRefusal = flash->setFlashOptions(flashOptions);
    } else {
        flashOptions = flash->getFlashOptions();
    }
    const std::int32_t policy = flash->getErasePolicy();
    if (policyIndex < 0 || policies[policyIndex].policy != policy) {
        const int entry = policyEntry(policy);
        // A policy missing from the list leaves the selection alone and reports no change.
        if (entry >= 0 && entry != policyIndex) {
            policyIndex = entry;
            changed = true;
        }
    }
    return changed;
}

void KivLoadTargetSettings::flashEnableClicked(bool on, IKivLoadFlashSettings* flash) {
    flashEnable = on;
    if (flash != nullptr)
        flash->setFlashEnable(on);
}

// The index is a place in the list, not a policy number: with policies 0 and 2 accepted, index 1
// writes 2.
void KivLoadTargetSettings::policySelected(int index, IKivLoadFlashSettings* flash) {
    if (index < 0 || index >= static_cast<int>(policies.size()))
        return;
    policyIndex = index;
    if (flash != nullptr)
        flash->setErasePolicy(policies[index].policy);
}

void KivLoadTargetSettings::writeBack(IKivLoadFlashSettings* flash) const {
    if (flash == nullptr)
        return;
    flash->setFlashEnable(flashEnable);
    flash->setFlashOptions(flashOptions);
    // With no accepted policy the index is -1 and the access keeps its own.
    if (policyIndex >= 0)
        flash->setErasePolicy(policies[policyIndex].policy);
}
