/*
 * Checks the in-memory trace and the defaults of the interface beneath it. The fill helper takes a
 * trace through the needed order: capacity and size, Init to get the buffer, then the count and
 * the samples. The tests then look at the edges: reads past the last sample, a full trace, a
 * changed geometry and one that cannot be allocated.
 */
#include "KivTrace/TraceMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A trace in memory holding `count` samples of `size` bytes; sample i is filled with the byte i.
void fill(TraceMem& trace, std::uint32_t capacity, std::uint16_t size, std::uint32_t count) {
    trace.SetMaxCount(capacity);
    trace.SetSize(size);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(trace.Init(), 1u);
    trace.SetCount(count);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memset(trace.GetSamplePtr(i), static_cast<int>(i), size);
}

// Overrides nothing, so each call in the test below reaches the interface's own default.
class PlainTrace : public OrvTrace {};

} // namespace

TEST(OrvTraceTest, DefaultsOfTheInterface) {
    PlainTrace trace;
    EXPECT_EQ(trace.StartDefine(0, 7), 1u);
    EXPECT_EQ(trace.StartDefine(5, 7), 0u);
    EXPECT_EQ(trace.StopDefine(0, 7), 1u);
    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.Stop(), 1u);
    EXPECT_EQ(trace.Start(), 0u);
    EXPECT_EQ(trace.FindNext(0, 1), OrvTrace::NOT_FOUND);
    EXPECT_EQ(trace.FindPrev(0, 1), OrvTrace::NOT_FOUND);
    std::uint32_t count = 99;
    EXPECT_EQ(trace.Status(&count), 0u);
    EXPECT_EQ(count, 0u);
    struct Access : OrvTraceAccess {
    } access;
    EXPECT_EQ(trace.DefineAccess(&access), &access);
    EXPECT_EQ(trace.access(), &access);
}

TEST(TraceMemTest, GetSamplesIsCutAtTheLastSample) {
    TraceMem trace;
    fill(trace, 10, 4, 6);
    std::vector<std::uint8_t> buffer(40, 0xEE);
    // Of 6 samples only 4 and 5 remain from index 4, which is 8 bytes; byte 8 keeps its 0xEE, so
    // nothing is written past them.
    EXPECT_EQ(trace.GetSamples(4, 10, buffer.data()), 2);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[7], 5);
    EXPECT_EQ(buffer[8], 0xEE);
    EXPECT_EQ(trace.GetSamples(6, 1, buffer.data()), 0);
}

TEST(TraceMemTest, StatusReportsFullOnlyAtCapacity) {
    TraceMem trace;
    std::uint32_t count = 0;
    EXPECT_EQ(trace.Status(&count), 0u);
    fill(trace, 4, 2, 3);
    EXPECT_EQ(trace.Status(&count), 0u);
    EXPECT_EQ(count, 3u);
    trace.SetCount(4);
    EXPECT_EQ(trace.Status(&count), OrvTrace::MFULL);
    EXPECT_EQ(count, 4u);
}

TEST(TraceMemTest, ChangingTheGeometryEmptiesTheTrace) {
    TraceMem trace;
    fill(trace, 4, 2, 3);
    EXPECT_EQ(trace.MaxCount(), 4u);
    // SetSize drops the buffer but keeps the wanted capacity, so the next Init brings back room
    // for 4. A capacity of 0 makes Init fail.
    trace.SetSize(8);
    std::uint32_t count = 9;
    trace.Status(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(trace.MaxCount(), 0u) << "no buffer until Init";
    EXPECT_EQ(trace.GetSamplePtr(0), nullptr);
    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.MaxCount(), 4u);
    trace.SetMaxCount(0);
    EXPECT_EQ(trace.Init(), 0u);
}

TEST(TraceMemTest, AGeometryTooLargeForMemoryIsRefused) {
    TraceMem trace;
    // About 2^48 bytes, more than 32 bits can count. Init has to report this with 0 and leave no
    // room behind.
    trace.SetMaxCount(0xFFFFFFFF);
    trace.SetSize(0xFFFF);
    EXPECT_EQ(trace.Init(), 0u);
    EXPECT_EQ(trace.MaxCount(), 0u);
}
