#pragma once
// What a parser told its record sink about a stretch of OXF text, kept so that the stretch can be parsed
// on one thread and its records handed to the database on another, in the order of the text. The names
// are the schema's own (the sink may tell tables apart by their address); strings and blocks are copied,
// as the parser's buffers are used again for the next field.

#include "Filverto/OxfParser.h"

#include "KivDb/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class OxfRecording : public OxfRecordSink {
public:
    // Forgets every call, keeping the memory for the next stretch.
    void clear();
    bool empty() const { return calls_.empty(); }

    // Never refuses a value: whether the sink refuses shows when the calls are replayed. Only a stretch
    // whose strings and blocks pass what a call can place (4 GiB) is refused, to be read again where it
    // stands, as a stretch that stopped short is.
    static constexpr const char* TooLarge = "Stretch too large to record";
    const char* beginRecord(const char* table, std::int64_t index) override;
    const char* setValue(const char* field, int offset, std::uint32_t value) override;
    const char* setString(const char* field, int offset, const char* text) override;
    const char* setAddress(const char* field, int offset, int space, int form, std::uint32_t value) override;
    const char* setBinary(const char* field, int offset, int lengthOffset, const std::uint8_t* bytes,
                          std::uint32_t length) override;
    const char* endRecord() override;

    // Makes the calls again on the sink, in their order, up to the first it refuses: null, or its message,
    // with the number of calls it had taken before in `taken`. A sink of a final class takes them without
    // a look-up of the call each time.
    template <class Sink> const char* replay(Sink& sink, std::size_t& taken) const;

private:
    enum Kind : std::uint8_t { Begin, Value, String, Address, Binary, End };
    // One call; strings and blocks lie in bytes_ from `value` on.
    struct Call {
        const char* name;
        std::uint32_t value;
        std::uint32_t length; // strings and blocks; the high half of a record index
        std::int16_t offset;
        std::int16_t lengthOffset;
        Kind kind;
        std::int8_t space;
        std::int8_t form;
    };
    // Room for more bytes, at the end of bytes_.
    std::uint8_t* append(std::size_t length);
    // Whether bytes_ takes that many more with every place in 32 bits.
    bool holds(std::uint64_t length) const { return bytes_.size() + length <= 0xFFFFFFFFu; }

    std::vector<Call> calls_;
    ByteBuffer bytes_;
};

template <class Sink> const char* OxfRecording::replay(Sink& sink, std::size_t& taken) const {
    const char* const bytes = reinterpret_cast<const char*>(bytes_.data());
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        const Call& call = calls_[i];
        const char* message = nullptr;
        switch (call.kind) {
        case Begin:
            message =
                sink.beginRecord(call.name, std::int64_t((std::uint64_t(call.length) << 32) | call.value));
            break;
        case Value:
            message = sink.setValue(call.name, call.offset, call.value);
            break;
        case String:
            message = sink.setString(call.name, call.offset, bytes + call.value);
            break;
        case Address:
            message = sink.setAddress(call.name, call.offset, call.space, call.form, call.value);
            break;
        case Binary:
            message = sink.setBinary(call.name, call.offset, call.lengthOffset,
                                     reinterpret_cast<const std::uint8_t*>(bytes + call.value), call.length);
            break;
        case End:
            message = sink.endRecord();
            break;
        }
        if (message) {
            taken = i;
            return message;
        }
    }
    taken = calls_.size();
    return nullptr;
}

// A sink that takes every call and refuses the one a recording's replay had refused, with the same
// message: a parser handed it stops where it stopped when the calls were made directly.
class OxfRefusingSink : public OxfRecordSink {
public:
    OxfRefusingSink(std::size_t taken, const char* message) : left_(taken), message_(message) {}

    const char* beginRecord(const char*, std::int64_t) override { return next(); }
    const char* setValue(const char*, int, std::uint32_t) override { return next(); }
    const char* setString(const char*, int, const char*) override { return next(); }
    const char* setAddress(const char*, int, int, int, std::uint32_t) override { return next(); }
    const char* setBinary(const char*, int, int, const std::uint8_t*, std::uint32_t) override {
        return next();
    }
    const char* endRecord() override { return next(); }

private:
    const char* next() {
        if (left_ == 0)
            return message_;
        --left_;
        return nullptr;
    }
    std::size_t left_;
    const char* message_;
};
