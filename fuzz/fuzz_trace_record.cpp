// Trace record descriptions and samples: the first byte chooses. Even: the bus description of the tests
// reads every field out of the remaining bytes as a sample. Odd: a description is built from the bytes
// (record fields with locations and conditions, EnumDefs, Format entries of every type) and its fields
// are read out of a sample that follows it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KivTrace/KivTraceRecord.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "core/TxtScanFile.h"

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t restSize() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void readEveryField(const KivTraceRecord& record, const std::uint8_t* sample, std::size_t size) {
    // Room for the widest field a generated description can have.
    std::uint8_t out[4096];
    for (const KivTraceRecordField& field : record.fields()) {
        for (std::uint32_t outSize : {0u, 1u, 8u, 64u}) {
            KivTraceRecord::extractField(field, sample, static_cast<std::uint32_t>(size), out, outSize);
        }
        (void)field.getEnumName(out[0]);
    }
    (void)record.sampleError(static_cast<std::uint32_t>(size));
}

std::string fieldName(std::uint8_t n) {
    return "F" + std::to_string(n % 6);
}

std::string description(Bytes& bytes) {
    static const char* const types[] = {"\"hex\"", "\"enum\" E", "\"string\" 12", "\"timestamp\"",
                                        "\"enum\" X"};
    std::string text = "UI { Display { Name = D; ";
    if (bytes.next() & 1)
        text += "Condition { Name = V; Value = x; } ";
    text += "Format { ";
    for (int n = bytes.next() % 8; n > 0; --n)
        text += "Field = " + fieldName(bytes.next()) + " " + types[bytes.next() % 5] + "; ";
    text += "} } }\nTraceRecord { Name = R; ";
    for (int n = bytes.next() % 6; n > 0; --n) {
        text += "Field { Name = " + fieldName(bytes.next()) + "; ";
        for (int l = bytes.next() % 4; l > 0; --l) {
            const int start = static_cast<std::int8_t>(bytes.next()) * (bytes.next() % 4 + 1);
            const int size = static_cast<std::int8_t>(bytes.next());
            text +=
                "Location { Start = " + std::to_string(start) + "; Size = " + std::to_string(size) + "; } ";
        }
        if (bytes.next() & 1)
            text += "Condition { Name = " + fieldName(bytes.next()) +
                    "; Value = " + std::to_string(bytes.next()) + "; } ";
        text += "} ";
    }
    text += "}\nEnumDef { Name = E; ";
    for (int n = bytes.next() % 5; n > 0; --n)
        text += "Enum { Name = N" + std::to_string(n) +
                "; Value = " + std::to_string(static_cast<std::int8_t>(bytes.next())) + "; } ";
    return text + "}\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    const bool generated = bytes.next() & 1;
    KivTraceRecord record;
    if (!generated) {
        static TxtScanFile file;
        static DefComp bus;
        static const bool loaded =
            file.open((std::string(KIV_TEST_DATA_DIR) + "/trace/bus_record.def").c_str()) >= 0 &&
            bus.Compile(&file) == nullptr;
        if (!loaded || !record.loadDescription(&bus, nullptr, nullptr))
            std::abort();
    } else {
        const std::string text = description(bytes);
        TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
        DefComp def;
        if (def.Compile(&scan) != nullptr)
            return 0;
        record.loadDescription(&def, nullptr, nullptr);
    }
    readEveryField(record, bytes.rest(), bytes.restSize());
    return 0;
}
