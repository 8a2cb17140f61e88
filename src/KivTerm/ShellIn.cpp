/*
 * Feeds further input lines to a running command from a borrowed stream, copying each to an echo
 * stream in macro mode and to a recording stream. Break requests arrive through an atomic key on a
 * shared bus, and folder calls pass on to the shell. A null stream, bus or shell gives a neutral
 * result instead of a failure.
 */
#include "KivTerm/ShellIn.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <string>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellLine.h"

ShellIn::ShellIn(KivShell1* shell, std::istream* input, std::ostream* echo, KivIntBus* breakBus,
                 ShellStateLink* state, std::int32_t macro, std::ostream* recording)
    : shell_(shell), input_(input), echo_(echo), breakBus_(breakBus), macro_(macro), recording_(recording),
      state_(state) {
    if (echo_ != nullptr)
        echo_->imbue(std::locale::classic());
    if (recording_ != nullptr)
        recording_->imbue(std::locale::classic());
}

std::int32_t ShellIn::isBreak() {
    if (breakBus_ == nullptr)
        return 0;
    // A break is not cleared here, so it is reported again until something else resets the key. A
    // failed exchange reloads key with the newer value.
    std::int32_t key = breakBus_->key.load();
    if (key == KivIntBus::breakRequest)
        return 1;
    // A key is dropped only if it is still the one read: a break stored meanwhile stays.
    if (key > KivIntBus::breakRequest && !breakBus_->key.compare_exchange_strong(key, 0))
        return key == KivIntBus::breakRequest ? 1 : 0;
    return 0;
}

// The end shows only once a read has run into it: after a last line closed by a line feed this
// still gives 0.
std::int32_t ShellIn::atEnd() {
    return input_ == nullptr || input_->eof() ? 1 : 0;
}

std::int32_t ShellIn::getLine(char* buffer, std::int32_t size) {
    if (size <= 0)
        return 0;
    std::string line;
    if (input_ != nullptr)
        readLine(*input_, line, static_cast<std::size_t>(size));
    const std::size_t length = std::min(line.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, line.data(), length);
    buffer[length] = 0;
    // Exhausted input still yields an empty line, counted and returned as 1.
    ++lineCount;
    if (macro_ != 0 && echo_ != nullptr)
        *echo_ << line << '\n';
    if (recording_ != nullptr)
        *recording_ << line << '\n';
    return 1;
}

void* ShellIn::getShell() {
    return shell_;
}

std::string ShellIn::currentFolder() {
    return shell_ != nullptr ? shell_->currentFolder() : std::string();
}

bool ShellIn::setCurrentFolder(const std::string& folder) {
    if (shell_ == nullptr)
        return false;
    shell_->setCurrentFolder(folder);
    return true;
}
