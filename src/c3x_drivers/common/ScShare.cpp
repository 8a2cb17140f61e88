/*
 * Maps handles and field numbers to byte positions in one flat block: header, buffer records, node
 * records, then the path records from the image's stated size on, and the control block last.
 * Positions follow from the counts in the shape, so imageShape must accept the image first and
 * shareSize gives the room the block needs. Record accessors give 0 or do nothing for a handle or
 * index out of range, while the control block accessors check nothing and need a valid() share.
 * Only the attached count is updated atomically.
 */
#include "ScShare.h"

namespace sc {

std::uint32_t get32(const unsigned char* at) {
    // Each byte is widened before the shift, as shifting a promoted int by 24 could run into its
    // sign bit.
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

void put32(unsigned char* at, std::uint32_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
    at[2] = std::uint8_t(value >> 16);
    at[3] = std::uint8_t(value >> 24);
}

std::uint16_t get16(const unsigned char* at) {
    return std::uint16_t(at[0] | at[1] << 8);
}

void put16(unsigned char* at, std::uint16_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

bool imageShape(const unsigned char* image, std::size_t available, ImageShape& shape) {
    if (!image || available < IMAGE_HEADER)
        return false;
    // Only the low 24 bits are the size; the top byte is ignored. The shape is filled before it is
    // checked, so its values mean nothing after a false result.
    shape.size = get32(image) & 0xFFFFFF;
    shape.nodes = get32(image + 4);
    shape.buffers = get32(image + 8);
    if (shape.size % 4 || shape.size > available || shape.nodes > SHARE_LIMIT || shape.buffers > SHARE_LIMIT)
        return false;
    // Two buffers and three nodes need 12 + 32 + 180 = 224 bytes. A larger size passes too, and
    // the path records then start after the surplus.
    return IMAGE_HEADER + std::size_t(shape.buffers) * BUFFER_RECORD +
               std::size_t(shape.nodes) * NODE_RECORD <=
           shape.size;
}

// With a 224-byte image of three nodes this gives 224 + 2376 + 894 = 3494 bytes.
std::size_t shareSize(const ImageShape& shape) {
    return shape.size + NODE_PATH * std::size_t(shape.nodes) + CONTROL_BLOCK;
}

unsigned char* ScShare::nodeAt(std::uint32_t handle) const {
    // Handle 1 is the first record. Nothing is checked here, so callers test isNode first; handle
    // 0 would wrap.
    return base_ + IMAGE_HEADER + BUFFER_RECORD * shape_.buffers + NODE_RECORD * (handle - 1);
}

unsigned char* ScShare::pathAt(std::uint32_t handle) const {
    return base_ + shape_.size + NODE_PATH * (handle - 1);
}

unsigned char* ScShare::controlAt() const {
    return base_ + shape_.size + NODE_PATH * shape_.nodes;
}

std::uint32_t ScShare::node(std::uint32_t handle, NodeField field) const {
    return isNode(handle) ? get32(nodeAt(handle) + 4 * field) : 0;
}

void ScShare::setNode(std::uint32_t handle, NodeField field, std::uint32_t value) {
    if (isNode(handle))
        put32(nodeAt(handle) + 4 * field, value);
}

std::uint32_t ScShare::buffer(std::uint32_t index, BufferField field) const {
    return index < shape_.buffers ? get32(base_ + IMAGE_HEADER + BUFFER_RECORD * index + 4 * field) : 0;
}

void ScShare::setBuffer(std::uint32_t index, BufferField field, std::uint32_t value) {
    if (index < shape_.buffers)
        put32(base_ + IMAGE_HEADER + BUFFER_RECORD * index + 4 * field, value);
}

std::uint32_t ScShare::path(std::uint32_t handle, std::size_t offset) const {
    return isNode(handle) ? get32(pathAt(handle) + offset) : 0;
}

void ScShare::setPath(std::uint32_t handle, std::size_t offset, std::uint32_t value) {
    if (isNode(handle))
        put32(pathAt(handle) + offset, value);
}

std::uint16_t ScShare::resourceMask(std::uint32_t handle) const {
    return isNode(handle) ? get16(pathAt(handle) + P_RESOURCES) : 0;
}

void ScShare::setResourceMask(std::uint32_t handle, std::uint16_t mask) {
    if (isNode(handle))
        put16(pathAt(handle) + P_RESOURCES, mask);
}

std::uint32_t ScShare::device(std::uint32_t handle, std::uint32_t entry, int field) const {
    // The field is not checked and must be 0 to 2: entry 63, field 2 starts at byte 788 and ends
    // the 792-byte record exactly.
    return isNode(handle) && entry < DEVICE_ENTRIES
               ? get32(pathAt(handle) + P_DEVICES + 12 * entry + 4 * field)
               : 0;
}

void ScShare::setDevice(std::uint32_t handle, std::uint32_t entry, int field, std::uint32_t value) {
    if (isNode(handle) && entry < DEVICE_ENTRIES)
        put32(pathAt(handle) + P_DEVICES + 12 * entry + 4 * field, value);
}

std::uint32_t ScShare::control(std::size_t offset) const {
    // Offsets such as 14 and 18 are not multiples of four, which the bytewise access allows.
    return get32(controlAt() + offset);
}

void ScShare::setControl(std::size_t offset, std::uint32_t value) {
    put32(controlAt() + offset, value);
}

std::uint16_t ScShare::options() const {
    return get16(controlAt() + C_OPTIONS);
}

void ScShare::setOptions(std::uint16_t value) {
    put16(controlAt() + C_OPTIONS, value);
}

std::int32_t ScShare::resource(int bit) const {
    // The bit must be 0 to 15, as the block reserves 16 values.
    return std::int32_t(get32(controlAt() + C_RESOURCES + 4 * bit));
}

void ScShare::setResource(int bit, std::int32_t value) {
    put32(controlAt() + C_RESOURCES + 4 * bit, std::uint32_t(value));
}

std::uint32_t ScShare::addAttached(std::int32_t delta) {
    // The image size is a multiple of four and the path records are too, so the count is aligned.
    auto* count = reinterpret_cast<std::uint32_t*>(controlAt() + C_ATTACHED);
    // A delta of -1 becomes 0xFFFFFFFF and wraps to a subtraction, so 3 gives 2. The result is the
    // count after the change.
    return __atomic_add_fetch(count, std::uint32_t(delta), __ATOMIC_SEQ_CST);
}

} // namespace sc
