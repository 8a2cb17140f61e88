// What the network link stand-ins and their peer read from each other: the bytes are everything the other
// end sent before it closed the socket. The first byte chooses how the link's reads take them (sizes and
// whether a read waits), the rest is the stream, taken by the link as its reads and resets take it.

#include "FramedLink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The link as a link module holds it, on a socket handed in.
class FuzzLink final : public sim::FramedLink {
public:
    FuzzLink() : FramedLink("FuzzLink", 100, {{"timeout", "1"}}) {}
    void take(int socket) { attach(socket); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // More than a socket's buffer holds would block the write; the frames' own limit is far below it.
    if (size < 1 || size > 65536)
        return 0;
    const std::uint8_t pattern = data[0];
    ++data;
    --size;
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

    FuzzLink link;
    // The peer is gone, so every frame that will come is there already: no read waits.
    link.take(ends[1]);
    std::size_t bytes = 0;
    unsigned char buffer[300];
    for (unsigned turn = 0; turn < 4096; ++turn) {
        const int room = 1 + int((pattern * 7u + turn * 13u) % sizeof buffer);
        const int n =
            (pattern & 1) != 0 && (turn & 1) != 0 ? link.rxNoWait(room, buffer) : link.rx(room, buffer);
        if (n < 0 || n > room)
            __builtin_trap();
        if (n == 0)
            break;
        bytes += std::size_t(n);
    }
    // A frame of another kind ends a read; after a reset of the link's own the reads go on with the
    // frames behind it, and a write to the closed peer fails without harm.
    link.Reset();
    for (int n; (n = link.rxNoWait(int(sizeof buffer), buffer)) > 0;)
        bytes += std::size_t(n);
    link.tx(1, buffer);
    link.Close();
    // Frames carry only bytes that were sent.
    if (bytes > size)
        __builtin_trap();
    return 0;
}
