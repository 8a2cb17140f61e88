/*
 * Sets up what a scan-controller test starts from. The test describes its chain as rows, these
 * become the binary configuration, and a port is opened with it. Requests then pass through the
 * interface down to the recording bottom, which keeps a copy of their main fields and answers 0
 * unless the test has scripted an error for that call number.
 */
#pragma once
// What the scan-controller tests share: configuration images built byte by byte, a bottom that
// records every controller function it is asked for, and an attached interface on a port of its own.

#include "../core/NamedObjectFolder.h"

#include "ScInterface.h"
#include "ScShare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sctest {

struct NodeLayout {
    std::uint32_t parent = 0, port = 0, irLength = 8, irBefore = 0, drBefore = 0, irAfter = 0, drAfter = 0,
                  buffer = 0;
};
struct BufferLayout {
    std::uint32_t owner = 0, size = 0;
};

inline void put32(std::vector<unsigned char>& image, std::uint32_t value) {
    // Lowest byte first: 208 becomes d0 00 00 00.
    for (int i = 0; i < 4; ++i)
        image.push_back(std::uint8_t(value >> (8 * i)));
}

inline std::vector<unsigned char> buildImage(const std::vector<NodeLayout>& nodes,
                                             const std::vector<BufferLayout>& buffers) {
    std::vector<unsigned char> image;
    // Must agree with the words appended below: 3 for the header, 4 for each buffer (16 bytes) and
    // 15 for each node (60 bytes).
    const std::uint32_t size = std::uint32_t(12 + 16 * buffers.size() + 60 * nodes.size());
    put32(image, size);
    put32(image, std::uint32_t(nodes.size()));
    put32(image, std::uint32_t(buffers.size()));
    for (const BufferLayout& b : buffers) {
        put32(image, b.owner);
        put32(image, b.size);
        put32(image, 0);
        put32(image, 0);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NodeLayout& n = nodes[i];
        // Handles count from 1 in row order, which leaves parent 0 free to mean the main chain.
        for (std::uint32_t v : {std::uint32_t(i + 1), n.buffer, 0u, n.parent, n.port, 0u, 0u, 0u, 0u, 0u,
                                n.irLength, n.irBefore, n.drBefore, n.irAfter, n.drAfter})
            put32(image, v);
    }
    return image;
}

struct Call {
    int function;
    std::uint16_t flags;
    std::uint32_t length, source, destination;
    std::uint16_t options;
};

class RecordingBottom : public ScBottom {
public:
    std::vector<Call> calls;
    std::map<std::size_t, int> failAt; // call number (from 0) -> result
    int call(int function, int, ScRequest& r, std::uint16_t* memory, std::uint16_t options) override {
        calls.push_back({function, r.flags, r.length, r.source, r.destination, options});
        if (function == 5 && r.host)
            *static_cast<std::uint16_t*>(r.host) = 16;
        lastMemory = memory;
        // The call is recorded first, so a failed one is listed too, and the numbers restart at 0
        // whenever a test clears calls.
        const auto fail = failAt.find(calls.size() - 1);
        return fail == failAt.end() ? 0 : fail->second;
    }
    int portInit() override { return 0; }
    int portCheck() override { return 1; }
    std::vector<Call> scans() const {
        std::vector<Call> s;
        for (const Call& c : calls)
            if (c.function == 1)
                s.push_back(c);
        return s;
    }
    std::uint16_t* lastMemory = nullptr;
};

inline int freshPort() {
    // The low byte of the process id picks a range of 64 ports, which keeps test processes apart
    // when that byte differs: id 0x1234 starts at 0x100 + 0x34 x 0x40 = 0xE00.
    static int next = 0x100 + (::getpid() & 0xFF) * 0x40;
    return next++;
}

struct Attached {
    RecordingBottom bottom;
    // Declared after bottom, which it is built on, so it is constructed later and destroyed first.
    ScInterface sc{bottom};
    std::vector<unsigned char> image;
    std::uint32_t handle = 0;
    int port;
    int openResult;

    explicit Attached(std::vector<unsigned char> configuration, int portId = freshPort())
        : image(std::move(configuration)), port(portId) {
        useOwnNamedObjectFolder();
        openResult = sc.ScOpen(port, &handle, image.data(), image.size());
        // Drops whatever the open itself recorded, so call numbers in failAt start at 0 for the
        // test. The open result is only kept; a test that depends on it asserts it.
        bottom.calls.clear();
    }
    int call(int index, ScRequest& r) { return sc.ScCall(index, r); }
    int call(int index, std::uint32_t node = 0, std::uint16_t flags = 0, std::uint32_t length = 0,
             std::uint16_t indexField = 0, void* host = nullptr) {
        // The request is local, so results written into its fields are lost; use the other
        // overload to read them.
        ScRequest r;
        r.node = node;
        r.flags = flags;
        r.length = length;
        r.index = indexField;
        r.host = host;
        return sc.ScCall(index, r);
    }
    std::uint16_t word(std::uint32_t address) const { return sc.scanMemory()[address]; }
};

} // namespace sctest
