/*
 * Classifies the samples of a trace on demand and joins an opcode fetch with the operand fetches
 * behind it into instruction bytes. attach() only stores the access object; reset() must then size
 * the per-sample arrays, and until it has, queries answer as for a sample without a fetch. They
 * all go through stateOf(), which fills the arrays.
 */
#include "KivTrace/TraceDisas8bit.h"

#include <new>
#include <stdexcept>

void TraceDisas8bit::attach(TraceDisasAccess* access) {
    access_ = access;
    capacity_ = access != nullptr ? access->capacity() : 0;
    count_ = 0;
}

void TraceDisas8bit::reset() {
    count_ = 0;
    if (access_ == nullptr)
        return;
    const KivTraceIndex count = access_->count();
    // Indexed by sample number: the arrays hold the whole trace, or the trace is not analysed.
    try {
        data_.assign(count, 0);
        address_.assign(count, 0);
        state_.assign(count, notAnalysed);
        // Set last, so that after a failed allocation count_ is still 0 and stateOf() does not
        // index the emptied arrays.
        count_ = count;
    } catch (const std::bad_alloc&) {
        data_.clear();
        address_.clear();
        state_.clear();
    } catch (const std::length_error&) {
        data_.clear();
        address_.clear();
        state_.clear();
    }
}

std::uint32_t TraceDisas8bit::stateOf(KivTraceIndex index) {
    if (index >= count_)
        return noFetch;
    // The access object is asked once per sample; its answer is kept until the next reset().
    if (state_[index] == notAnalysed) {
        std::uint32_t address = 0;
        std::uint8_t data[8] = {};
        const std::int32_t kind = access_->classify(index, &address, data);
        state_[index] = kind == 0 ? noFetch : kind == 1 ? opcodeFetch : operandFetch;
        address_[index] = address;
        data_[index] = data[0];
    }
    return state_[index];
}

std::uint32_t TraceDisas8bit::getInstruction(KivTraceIndex index, std::uint32_t* addr) {
    if (stateOf(index) != opcodeFetch)
        return 0;
    if (addr != nullptr)
        *addr = address_[index];
    return 1;
}

std::uint32_t TraceDisas8bit::getInstructionBytes(KivTraceIndex index, std::uint8_t* out) {
    if (stateOf(index) != opcodeFetch || out == nullptr)
        return 0;
    std::uint32_t taken = 0;
    out[taken++] = data_[index];
    std::uint32_t next = address_[index] + 1;
    for (KivTraceIndex i = index + 1; i < count_ && taken < maxBytes; ++i) {
        const std::uint32_t kind = stateOf(i);
        if (kind == noFetch)
            break;
        // Operands must follow on by address: after an opcode at 0x100, 0x101 is taken and then
        // 0x102. An operand elsewhere or another opcode is passed over without ending the scan.
        if (kind == operandFetch && address_[i] == next) {
            out[taken++] = data_[i];
            ++next;
        }
    }
    return taken;
}

std::int32_t TraceDisas8bit::getSampleKind(KivTraceIndex index) {
    return static_cast<std::int32_t>(stateOf(index));
}
