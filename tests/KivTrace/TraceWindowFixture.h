#pragma once
// A trace window's cursor over ten known samples: a 16-bit address, a group number "Ind", a hidden raw
// byte and a 32-bit time stamp, with a callback that evaluates decimal and 0x-prefixed hex numbers and
// answers the clocks the test sets. The cursor names each sample's address its code address, and an odd raw
// byte a data address at 0x2000 plus the byte, as the family cursors do with their bus cycles.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivTrace/KivTraceViewModel.h"
#include "NullTraceCallback.h"
#include "ProgramLogCapture.h"
#include "ScriptedTraceSource.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace tracewindow {

using Bytes = std::vector<std::uint8_t>;

// Samples of 8 bytes: a 16-bit address, a group number "Ind", a data byte that no column shows, a 32-bit
// time stamp.
const char* const description = R"(
UI { Display { Name = Plain; Format {
    Field = Addr "hex"; Field = Ind "hex"; Field = _Raw "hex"; Field = Time "timestamp"; } } }
TraceRecord { Name = Bus;
    Field { Name = Addr; Location { Start = 0; Size = 16; } }
    Field { Name = Ind; Location { Start = 16; Size = 8; } }
    Field { Name = _Raw; Location { Start = 24; Size = 8; } }
    Field { Name = Time; Location { Start = 32; Size = 32; } } }
)";

// Sample i: address 0x100 + 2i, group i / 3, raw byte i, time 1000 + 10i.
inline Bytes sample(std::uint32_t i) {
    const std::uint32_t address = 0x100 + 2 * i;
    const std::uint32_t time = 1000 + 10 * i;
    return {static_cast<std::uint8_t>(address),    static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(i / 3),      static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>(time),       static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24)};
}

class Callback final : public NullTraceCallback {
public:
    std::uint32_t EvalExpression(const char* text, std::uint32_t* value) override {
        const std::string s = text;
        const bool hex = s.starts_with("0x");
        const std::string digits = hex ? s.substr(2) : s;
        if (digits.empty() ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            return 0;
        *value = static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
        return 1;
    }
    std::uint32_t GetTargetProperty(const char* name, std::uint32_t* value) override {
        ++propertyQuestions;
        if (std::string(name) != "TRCFREQ" || traceKHz == 0)
            return 0;
        *value = traceKHz;
        return 1;
    }
    std::uint32_t GetCpuClock(std::uint32_t* kHz) override {
        if (cpuKHz == 0)
            return 0;
        *kHz = cpuKHz;
        return 1;
    }
    std::uint32_t traceKHz = 0;
    std::uint32_t cpuKHz = 0;
    int propertyQuestions = 0;
};

class AddressedCursor final : public KivTraceCursor {
public:
    using KivTraceCursor::KivTraceCursor;
    static constexpr std::uint32_t addrField = 1;
    static constexpr std::uint32_t rawField = 3;
    static constexpr std::uint32_t dataBase = 0x2000;

    std::int32_t getCodeAddr(std::uint32_t* address) override {
        *address = getFieldValue(addrField);
        return 1;
    }
    std::int32_t getDataAddr(std::uint32_t* address) override {
        const std::uint32_t raw = getFieldValue(rawField);
        if ((raw & 1) == 0)
            return 0;
        *address = dataBase + raw;
        return 1;
    }
    // Like the family cursors, the finders replace the search set and stand on the last match.
    std::int32_t findCodeAddr(std::uint32_t address) override { return findLast(addrField, address); }
    std::int32_t findDataAddr(std::uint32_t address) override {
        return address < dataBase ? 0 : findLast(rawField, address - dataBase);
    }

private:
    std::int32_t findLast(std::uint32_t field, std::uint32_t value) {
        KivTraceSampleIndex first = 0, last = 0;
        clearSearch();
        addSearchValue(field, value);
        return getRange(&first, &last) ? find(last, 0) : 0;
    }
};

struct TraceView : ::testing::Test {
    void SetUp() override {
        scan.Init(description, static_cast<std::int32_t>(std::string(description).size()));
        def = std::make_unique<DefComp>();
        ASSERT_EQ(def->Compile(&scan), nullptr);
        setCount(10);
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&source);
        ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
        gate.connect(&cursor);
        model.setVisibleRows(4);
        model.rebuild();
    }
    void setCount(std::uint32_t count) {
        std::vector<Bytes> rows;
        for (std::uint32_t i = 0; i < count; ++i)
            rows.push_back(sample(i));
        source.setSamples(8, std::move(rows));
    }
    std::vector<KivTraceIndex> shown() {
        std::vector<KivTraceIndex> indexes;
        for (const auto& row : model.paint().rows)
            indexes.push_back(row.index);
        return indexes;
    }

    ProgramLogCapture log;
    TxtScan scan;
    std::unique_ptr<DefComp> def;
    ScriptedTraceSource source{"Scripted"};
    Callback callback;
    AddressedCursor cursor{"W1.kivTraceCursor"};
    KivTraceCursorGate gate{"KivTraceDoc-kivTraceCursor"};
    KivTraceViewModel model{gate};
};

} // namespace tracewindow
