#pragma once
// The block a port's processes share ("%04x.MEM"): the configuration image (node and buffer records),
// one path record per node and the control block, read and written field by field as little-endian
// 32- and 16-bit values. The block holds no pointers; nodes refer to each other by 1-based handle.

#include <cstddef>
#include <cstdint>

namespace sc {

constexpr std::size_t IMAGE_HEADER = 12;
constexpr std::size_t BUFFER_RECORD = 16;
constexpr std::size_t NODE_RECORD = 60;
constexpr std::size_t NODE_PATH = 792;
constexpr std::size_t CONTROL_BLOCK = 894;
constexpr std::size_t DEVICE_ENTRIES = 64;
constexpr std::size_t SHARE_LIMIT = 65536;

// Node record fields (u32 each), by position.
enum NodeField {
    N_HANDLE,
    N_BUFFER,
    N_LINK,
    N_PARENT,
    N_PORT,
    N_FLAGS,
    N_CHILD0,
    N_IR_LENGTH = 10,
    N_IR_BEFORE,
    N_DR_BEFORE,
    N_IR_AFTER,
    N_DR_AFTER
};
// Node flags.
constexpr std::uint32_t NODE_PORTS = 0x0F;
constexpr std::uint32_t NODE_PENDING = 0x20;
constexpr std::uint32_t NODE_NEW = 0x40;

// Buffer record fields.
enum BufferField { B_OWNER, B_SIZE, B_ADDRESS, B_NODE };

// Node path record byte offsets.
constexpr std::size_t P_BIT_OFFSET = 0;
constexpr std::size_t P_NEXT_LINKER = 4;
constexpr std::size_t P_NEXT_SELECTED = 8;
constexpr std::size_t P_STATUS = 12;
constexpr std::size_t P_VALUE = 16;
constexpr std::size_t P_RESOURCES = 20; // u16
constexpr std::size_t P_DEVICES = 24;   // 64 entries {pre, post, total}

// Control block byte offsets.
constexpr std::size_t C_ATTACHED = 0;
constexpr std::size_t C_OWNER = 4;
constexpr std::size_t C_PATH_INVALID = 8;
constexpr std::size_t C_OPTIONS = 12; // u16
constexpr std::size_t C_WORKING = 14;
constexpr std::size_t C_LIMIT = 18;
constexpr std::size_t C_SELECTED = 22;
constexpr std::size_t C_LINKERS = 26;
constexpr std::size_t C_RESOURCES = 30; // 16 x i32

std::uint32_t get32(const unsigned char* at);
void put32(unsigned char* at, std::uint32_t value);
std::uint16_t get16(const unsigned char* at);
void put16(unsigned char* at, std::uint16_t value);

// The sizes of an image: false when the image cannot be one (too short for its own counts, a size
// that is no multiple of four or exceeds `available`).
struct ImageShape {
    std::uint32_t size = 0;
    std::uint32_t nodes = 0;
    std::uint32_t buffers = 0;
};
bool imageShape(const unsigned char* image, std::size_t available, ImageShape& shape);
std::size_t shareSize(const ImageShape& shape);

class ScShare {
public:
    ScShare() = default;
    ScShare(unsigned char* base, const ImageShape& shape) : base_(base), shape_(shape) {}

    bool valid() const { return base_ != nullptr; }
    std::uint32_t nodeCount() const { return shape_.nodes; }
    std::uint32_t bufferCount() const { return shape_.buffers; }
    bool isNode(std::uint32_t handle) const { return handle >= 1 && handle <= shape_.nodes; }

    std::uint32_t node(std::uint32_t handle, NodeField field) const;
    void setNode(std::uint32_t handle, NodeField field, std::uint32_t value);
    std::uint32_t buffer(std::uint32_t index, BufferField field) const;
    void setBuffer(std::uint32_t index, BufferField field, std::uint32_t value);
    std::uint32_t path(std::uint32_t handle, std::size_t offset) const;
    void setPath(std::uint32_t handle, std::size_t offset, std::uint32_t value);
    std::uint16_t resourceMask(std::uint32_t handle) const;
    void setResourceMask(std::uint32_t handle, std::uint16_t mask);
    // Device entry e of a node: {pre, post, total}.
    std::uint32_t device(std::uint32_t handle, std::uint32_t entry, int field) const;
    void setDevice(std::uint32_t handle, std::uint32_t entry, int field, std::uint32_t value);

    std::uint32_t control(std::size_t offset) const;
    void setControl(std::size_t offset, std::uint32_t value);
    std::uint16_t options() const;
    void setOptions(std::uint16_t value);
    std::int32_t resource(int bit) const;
    void setResource(int bit, std::int32_t value);
    // The attached-process count changes atomically: processes join and leave without the lock.
    std::uint32_t addAttached(std::int32_t delta);

private:
    unsigned char* nodeAt(std::uint32_t handle) const;
    unsigned char* pathAt(std::uint32_t handle) const;
    unsigned char* controlAt() const;

    unsigned char* base_ = nullptr;
    ImageShape shape_;
};

} // namespace sc
