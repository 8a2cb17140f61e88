/*
 * Keeps the target's code breakpoints as a list of editable text lines and writes that list back
 * in one step. load() turns the layer's addresses into lines and closes them with the add row;
 * select(), edit() and the remove methods change only the lines, the selection and the button
 * flags. The target stays as it was until apply() evaluates the lines back to linear addresses and
 * sets or clears just the differences. The last line is taken to be the add row, so apply() leaves
 * it out and destroy() drops it.
 */
#include "KivCode/KivBreakpointsModel.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/KivframeDebug.h"

KivBreakpointsModel::KivBreakpointsModel(Host* host) : host_(host) {}

std::vector<std::uint32_t> KivBreakpointsModel::listedAddresses(KivLoDrm& layer) {
    std::vector<std::uint32_t> addresses;
    if (layer.userList == nullptr)
        return addresses;
    // findNext() moves address on to the breakpoint it found, and the increment then steps past
    // it: a hit at 0x100 resumes the search at 0x101.
    for (std::uint32_t address = 0; layer.userList->findNext(&address) != 0; ++address) {
        addresses.push_back(address);
        // Incrementing the highest address would wrap to 0 and list everything again without end.
        if (address == 0xFFFFFFFF)
            break;
    }
    return addresses;
}

// Tries the most readable form first: the name of a symbol starting exactly here, then a source
// line, then symbol plus offset, then the universe's own format, and plain hex last. With a symbol
// main at 0x1000 and no source position, 0x1000 gives "main" and 0x1010 gives "main+0x10".
std::string KivBreakpointsModel::entryText(std::uint32_t address) {
    char text[600];
    if (KivKey<KivSymBase> server{symbols}) {
        std::uint32_t symbol[kivdb::symb::COLUMNS] = {};
        char file[512] = {};
        std::uint32_t line = 0;
        // Code without debugging information has its symbols as labels.
        const int found = server->findByAddress(address, symbol, file, sizeof file, &line,
                                                KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE |
                                                    KivSymBase::WANT_LABELS);
        const char* name = (found & (KivSymBase::FOUND_FUNCTION | KivSymBase::FOUND_LABEL)) != 0
                               ? server->getName(symbol[kivdb::symb::name])
                               : nullptr;
        if (name != nullptr && symbol[kivdb::symb::address] == address)
            return name;
        if ((found & KivSymBase::FOUND_SOURCE) != 0 && file[0] != '\0') {
            std::snprintf(text, sizeof text, "{\"%s\"}@%d", file, static_cast<int>(line));
            return text;
        }
        if (name != nullptr && symbol[kivdb::symb::address] < address) {
            std::snprintf(text, sizeof text, "%s+0x%X", name, address - symbol[kivdb::symb::address]);
            return text;
        }
    }
    if (KivKey<CpuAddressUniverse> universe{addrUniv}) {
        std::string formatted;
        if (universe->formatAddress(formatted, address, CpuAddress{address, CPU_ADDR_LINEAR, CPU_SPACE_CODE}))
            return formatted;
    }
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

void KivBreakpointsModel::load() {
    lines.clear();
    std::vector<std::uint32_t> addresses;
    // The layer's key lasts only for this statement, so it is released before entryText() locks
    // the symbol and address servers.
    if (KivKey<KivLoDrm> layer{drm})
        addresses = listedAddresses(*layer);
    for (std::uint32_t address : addresses)
        lines.push_back(entryText(address));
    lines.emplace_back(addRow);
    select(0);
    applyEnabled = false;
}

void KivBreakpointsModel::select(int index) {
    if (lines.empty()) {
        selected = -1;
        entryTextValue.clear();
    } else {
        // An index past the end lands on the add row, whose entry text is empty so that typing
        // starts a new expression.
        selected = std::clamp(index, 0, static_cast<int>(lines.size()) - 1);
        entryTextValue = isAddRow(selected) ? std::string() : lines[static_cast<std::size_t>(selected)];
    }
    // The add row alone makes one line, so a real entry exists only from two lines on.
    const bool entries = lines.size() >= 2;
    removeEnabled = viewAtEnabled = entries && selected >= 0 && !isAddRow(selected);
    removeAllEnabled = entries;
}

void KivBreakpointsModel::remove() {
    if (selected < 0 || isAddRow(selected))
        return;
    lines.erase(lines.begin() + selected);
    applyEnabled = true;
    // The same index now names the line that followed: removing B from A, B, add row selects the
    // add row.
    select(selected);
}

void KivBreakpointsModel::removeAll() {
    lines.assign(1, addRow);
    select(0);
    applyEnabled = true;
}

// Replaces the selected line by erasing and inserting at the same index. With A and the add row,
// typing "m" into the add row gives A, "m", add row, and "m" stays selected, so the next keystroke
// replaces it rather than adding another line. Empty text deletes the line and selects the add
// row.
void KivBreakpointsModel::edit(const std::string& text) {
    applyEnabled = true;
    int target = selected;
    if (target < 0) {
        if (lines.empty())
            lines.emplace_back(addRow);
        target = static_cast<int>(lines.size()) - 1;
    }
    // Typing into the add row makes it an entry and a fresh add row follows.
    if (isAddRow(target))
        lines.emplace_back(addRow);
    lines.erase(lines.begin() + target);
    if (!text.empty()) {
        lines.insert(lines.begin() + target, text);
        selected = target;
        entryTextValue = text;
        removeEnabled = removeAllEnabled = viewAtEnabled = true;
    } else {
        select(static_cast<int>(lines.size()) - 1);
    }
}

bool KivBreakpointsModel::evaluate(const std::string& text, std::uint32_t& linear) {
    KivKey<KivEval> evaluator{eval};
    CpuAddress address;
    if (!evaluator || evaluator->evaluateAddr(text.c_str(), address) != 0)
        return false;
    // The evaluator is released before the address universe is locked. Without a universe, or when
    // it has no linear address to give, the evaluated value is used as it is.
    evaluator.unlock();
    KivKey<CpuAddressUniverse> universe{addrUniv};
    linear = universe ? universe->getLinearAddress(address).value_or(address.value) : address.value;
    return true;
}

int KivBreakpointsModel::apply() {
    const int n = static_cast<int>(lines.size()) - 1;
    if (n < 0) {
        if (KivKey<KivState> target{state})
            target->change(static_cast<std::int32_t>(0x80000008));
        return 1;
    }
    if (eval.connectedServer() == nullptr || drm.connectedServer() == nullptr ||
        addrUniv.connectedServer() == nullptr) {
        KIV_LOG(2, cannotValidateBreakpoints);
        return 0;
    }
    // Every line is evaluated before the target is touched, so one bad expression leaves the
    // breakpoints as they were and selects the line at fault. The set merges lines that mean the
    // same address.
    std::set<std::uint32_t> wanted;
    for (int i = 0; i < n; ++i) {
        std::uint32_t linear = 0;
        if (!evaluate(lines[static_cast<std::size_t>(i)], linear)) {
            select(i);
            if (host_)
                host_->message(lines[static_cast<std::size_t>(i)], cannotCalculateAddress, Icon::Stop);
            return 0;
        }
        wanted.insert(linear);
    }
    std::int32_t running = 0;
    if (KivKey<KivLoCpu> processor{cpu})
        running = processor->isRunning() ? 1 : 0;

    KivKey<KivLoDrm> layer{drm};
    if (!layer)
        return 0;
    // A copy of the addresses is walked because setBreak() changes the layer's list on the way.
    // With 0x100 and 0x200 present and 0x200 and 0x300 wanted, 0x100 is cleared, 0x200 is left
    // alone and 0x300 is set.
    const std::vector<std::uint32_t> present = listedAddresses(*layer);
    bool changed = false, failed = false;
    for (std::uint32_t address : present) {
        if (wanted.count(address) != 0)
            continue;
        if (layer->setBreak(KivLoDrm::UserBreaks, 2, address, 0, running) != 0) {
            failed = true;
            break;
        }
        changed = true;
    }
    if (!failed) {
        // New breakpoints take bits 0x04 and 0x08 from the layer's control word and always carry
        // bit 0x01: a word of 0x0E gives 0x0D.
        const std::uint32_t attribute =
            (static_cast<std::uint32_t>(layer->control(9, 0, 0, 0, 0)) & 0x0C) | 0x01;
        for (std::uint32_t address : wanted) {
            if (layer->userList != nullptr && layer->userList->find(address) != 0)
                continue;
            if (layer->setBreak(KivLoDrm::UserBreaks, 1, address, attribute, running) != 0) {
                failed = true;
                break;
            }
            changed = true;
        }
    }
    // The layer is released before the state is notified and before the host shows its message.
    layer.unlock();
    if (changed) {
        // What was changed before a refusal stays changed, and the windows must show it.
        if (KivKey<KivState> target{state})
            target->change(static_cast<std::int32_t>(0x80000008));
    }
    if (failed) {
        if (host_)
            host_->message(stopCpuFirstText, featureNotSupportedCaption, Icon::Stop);
        return 0;
    }
    if (changed)
        applyEnabled = false;
    return 1;
}

void KivBreakpointsModel::viewAt() {
    if (selected < 0 || isAddRow(selected))
        return;
    const std::string& text = lines[static_cast<std::size_t>(selected)];
    std::uint32_t linear = 0;
    if (!evaluate(text, linear)) {
        const int line = selected;
        select(line);
        if (host_)
            host_->message(text, cannotCalculateAddress, Icon::Exclamation);
        return;
    }
    if (addrUniv.connectedServer() != nullptr && host_)
        host_->codeFocus(linear);
}

void KivBreakpointsModel::destroy() {
    // Removes whatever stands last without checking it, so it must run once, while the add row is
    // still there.
    if (!lines.empty())
        lines.pop_back();
}
