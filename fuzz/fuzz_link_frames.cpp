// What the network link stand-ins and their peer read from each other: the bytes are everything the other
// end sent before it closed the socket, taken frame by frame as the link and the peer take them.

#include "LinkFrames.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // More than a socket's buffer holds would block the write; the frames' own limit is far below it.
    if (size > 65536)
        return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(ends[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    std::size_t bytes = 0;
    while (const auto frame = sim::receiveLinkFrame(ends[1], 0)) {
        bytes += frame->bytes.size();
    }
    ::close(ends[1]);
    // Frames carry only bytes that were sent.
    if (bytes > size)
        __builtin_trap();
    return 0;
}
