/*
 * Writes the target program's output to the window's stream and hands out typed input from a line
 * buffer. PutChar and Write end in Puts, which opens the window when the stream is missing; Read
 * and ReadLine end in take, which draws on GetChar. pending_ holds the rest of the current line
 * and is guarded by inputLock_.
 */
#include "KivManager/KresVioTerminal.h"

#include <cstring>
#include <istream>
#include <new>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetOrvEmu.h"

KresVioTerminal::KresVioTerminal(KivTargetOrvEmu* target)
    : OrvServiceBase(IORV_TERMINAL_NAME, IORV_TERMINAL_VERSION, "KresVioTerminal", 100), target_(target) {}

void KresVioTerminal::openWindow() {
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->openNamed(target_->name() + ":VIO");
}

int KresVioTerminal::Control(int code) {
    // Typed input not yet taken is what the window still holds; ours is dropped with it.
    if (code == -1) {
        std::lock_guard lock(inputLock_);
        pending_.clear();
    }
    return 0;
}

int KresVioTerminal::PutChar(int character) {
    const char text[2] = {static_cast<char>(character), 0};
    return Puts(text);
}

int KresVioTerminal::Puts(const char* text) {
    if (target_ == nullptr || text == nullptr)
        return 0;
    // The key lives only inside the lambda, so the gate is free again while openWindow runs
    // between the two attempts.
    auto write = [&] {
        KivKey<KivOStream> out{target_->vioOutGate()};
        if (!out)
            return false;
        *out << text;
        out->flush();
        return true;
    };
    if (!write()) {
        // Empty text is no reason to open a window.
        if (*text == 0)
            return 0;
        openWindow();
        if (!write())
            return -1;
    }
    return static_cast<int>(std::strlen(text));
}

int KresVioTerminal::Write(const char* buffer, int length) {
    if (length < 1 || buffer == nullptr)
        return length;
    try {
        std::string segment;
        int start = 0;
        // NULs split the buffer and are not written themselves: "ab", NUL, "cd" with length 5
        // becomes Puts of "ab" and of "cd", and the result is still 5.
        while (start < length) {
            const void* nul = std::memchr(buffer + start, 0, static_cast<std::size_t>(length - start));
            const int end =
                nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - buffer) : length;
            // A last segment without its NUL inside the buffer needs a terminated copy.
            segment.assign(buffer + start, static_cast<std::size_t>(end - start));
            if (Puts(segment.c_str()) != end - start)
                return -1;
            start = end + 1;
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return length;
}

bool KresVioTerminal::HasInput() {
    std::lock_guard lock(inputLock_);
    return !pending_.empty();
}

int KresVioTerminal::GetChar() {
    if (target_ == nullptr)
        return -1;
    std::lock_guard lock(inputLock_);
    if (pending_.empty()) {
        openWindow();
        KivKey<KivIStream> in{target_->vioInGate()};
        if (!in)
            return -1;
        std::string line;
        char c = 0;
        while (line.size() < maxLine && in->get(c)) {
            line += c;
            if (c == '\n')
                break;
        }
        // The stream ended before giving a character. Text cut short by the end of the stream or
        // by maxLine is kept and gets a line feed, so "abc" is handed out as "abc\n".
        if (line.empty() && !*in)
            return -1;
        if (line.empty() || line.back() != '\n')
            line += '\n';
        pending_ = std::move(line);
    }
    if (pending_.empty())
        return -1;
    const int first = static_cast<signed char>(pending_.front());
    pending_.erase(0, 1);
    return first;
}

// ReadLine with count 4 and input "ab\n" stores a, b, 0 and returns 2. Input "abcd" fills all four
// places and returns 4 with no terminator. A negative result of GetChar ends the call and is
// passed on.
int KresVioTerminal::take(char* buffer, int count, bool toLineFeed) {
    if (count < 1)
        return 0;
    for (int i = 0; i < count; ++i) {
        const int c = GetChar();
        if (c < 0)
            return c;
        if (toLineFeed && c == '\n') {
            if (buffer != nullptr)
                buffer[i] = 0;
            return i;
        }
        if (buffer != nullptr)
            buffer[i] = static_cast<char>(c);
    }
    return count;
}

int KresVioTerminal::Read(char* buffer, int count) {
    return take(buffer, count, false);
}

int KresVioTerminal::ReadLine(char* buffer, int count) {
    return take(buffer, count, true);
}
