#pragma once
// Request and reply records of the 80186 in-circuit emulator, written and read by format letters:
//
//     std::uint8_t record[16];
//     std::uint32_t length = packRecord(record, 0x21, "bbbbwd", 1, 2, 3, 4, 0x1234, 0x89ABCDEF);
//     std::uint16_t trace = 0;
//     if (!unpackRecord(reply, "bbbbw", status, events, config, sticky, trace)) ...
//
// b u8; w u16 big-endian; m u16 little-endian; t low 24 bits big-endian; d, l u32 big-endian; the upper
// case letters take an array (a span) of the same element, moved as they are, and an empty array moves
// nothing. Any other character is skipped and takes no argument. Both routines check every argument
// against its letter and the buffer size, so a reply shorter than its format is refused instead of read
// past its end.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

// One value given to packRecord: a scalar, or an array for the upper-case letters.
class RecordValue {
public:
    enum class Kind { Scalar, Bytes, Words, Dwords };

    template <class T>
    requires std::is_integral_v<T> RecordValue(T value)
        : kind_(Kind::Scalar), negative_(std::is_signed_v<T> && value < 0),
          scalar_(static_cast<std::uint64_t>(value)) {}
    RecordValue(std::span<const std::uint8_t> bytes) : kind_(Kind::Bytes), bytes_(bytes) {}
    RecordValue(std::span<const std::uint16_t> words) : kind_(Kind::Words), words_(words) {}
    RecordValue(std::span<const std::uint32_t> dwords) : kind_(Kind::Dwords), dwords_(dwords) {}

    Kind kind() const { return kind_; }
    bool negative() const { return negative_; }
    std::uint64_t scalar() const { return scalar_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::span<const std::uint16_t> words() const { return words_; }
    std::span<const std::uint32_t> dwords() const { return dwords_; }

private:
    Kind kind_;
    bool negative_ = false;
    std::uint64_t scalar_ = 0;
    std::span<const std::uint8_t> bytes_;
    std::span<const std::uint16_t> words_;
    std::span<const std::uint32_t> dwords_;
};

// One variable or array filled by unpackRecord.
class RecordTarget {
public:
    enum class Kind { Byte, Word, Dword, Bytes, Words, Dwords };

    RecordTarget(std::uint8_t& value) : kind_(Kind::Byte), byte_(&value) {}
    RecordTarget(std::uint16_t& value) : kind_(Kind::Word), word_(&value) {}
    RecordTarget(std::uint32_t& value) : kind_(Kind::Dword), dword_(&value) {}
    RecordTarget(std::span<std::uint8_t> bytes) : kind_(Kind::Bytes), bytes_(bytes) {}
    RecordTarget(std::span<std::uint16_t> words) : kind_(Kind::Words), words_(words) {}
    RecordTarget(std::span<std::uint32_t> dwords) : kind_(Kind::Dwords), dwords_(dwords) {}

    Kind kind() const { return kind_; }
    std::uint8_t* byte() const { return byte_; }
    std::uint16_t* word() const { return word_; }
    std::uint32_t* dword() const { return dword_; }
    std::span<std::uint8_t> bytes() const { return bytes_; }
    std::span<std::uint16_t> words() const { return words_; }
    std::span<std::uint32_t> dwords() const { return dwords_; }

private:
    Kind kind_;
    std::uint8_t* byte_ = nullptr;
    std::uint16_t* word_ = nullptr;
    std::uint32_t* dword_ = nullptr;
    std::span<std::uint8_t> bytes_;
    std::span<std::uint16_t> words_;
    std::span<std::uint32_t> dwords_;
};

// Writes the code and the fields; the bytes written, code included, or 0 when the record does not fit
// the buffer, a value does not fit its letter or the values do not match the letters. Nothing is
// written past the buffer.
std::uint32_t packRecordValues(std::span<std::uint8_t> buffer, std::uint8_t code, std::string_view format,
                               std::initializer_list<RecordValue> values);

// Reads the fields from the start of the reply; false, with every variable untouched, when the reply is
// shorter than the format or the variables do not match the letters.
bool unpackRecordTargets(std::span<const std::uint8_t> reply, std::string_view format,
                         std::initializer_list<RecordTarget> targets);

template <class... Values>
std::uint32_t packRecord(std::span<std::uint8_t> buffer, std::uint8_t code, std::string_view format,
                         const Values&... values) {
    return packRecordValues(buffer, code, format, {RecordValue(values)...});
}

template <class... Targets>
bool unpackRecord(std::span<const std::uint8_t> reply, std::string_view format, Targets&&... targets) {
    return unpackRecordTargets(reply, format, {RecordTarget(targets)...});
}
