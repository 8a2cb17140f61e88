/*
 * Stands in for trace hardware in tests: setSamples loads the rows and raises the age, and
 * getSamples copies them out by index. A test queues entries in answers before the code under test
 * calls find, which uses them up from the front. Afterwards it reads queries, findFroms and reads
 * to see what was asked. All of this state is public, so a test can also change it directly
 * between calls.
 */
#pragma once
// A trace source over samples in memory whose answers to find are scripted by the test, recording every
// query and every read it is asked for.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "KivTrace/KivTraceSrc.h"

class ScriptedTraceSource final : public KivTraceSrc {
public:
    explicit ScriptedTraceSource(std::string_view name) : KivTraceSrc(name) {}
    // Called here, while this class's members and overrides still exist; in the base destructor
    // they would already be gone.
    ~ScriptedTraceSource() { shutdown(); }

    // One answer of find: the result and the sample it names.
    struct Answer {
        std::int32_t result;
        KivTraceIndex found;
    };

    // Each row must hold at least size bytes, because getSamples copies that many from it. The
    // raised age marks the data as new.
    void setSamples(std::uint32_t size, std::vector<std::vector<std::uint8_t>> rows) {
        sampleSize = size;
        samples = std::move(rows);
        ++age;
    }

    std::uint32_t getAge() override { return age; }
    std::uint32_t getSampleSize() override { return sampleSize; }
    std::uint32_t getCount(KivTraceIndex& count) override {
        count = static_cast<KivTraceIndex>(samples.size());
        return count;
    }
    // Counts refused reads too. A range past the end copies nothing.
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override {
        ++reads;
        // Added in 64 bits so the sum cannot wrap: from 0xFFFFFFFF with count 2 would give 1 in 32
        // bits and pass.
        if (std::uint64_t{from} + count > samples.size())
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(static_cast<std::uint8_t*>(buffer) + std::size_t{i} * sampleSize,
                        samples[from + i].data(), sampleSize);
        return true;
    }
    bool isRecording() override { return recording; }
    bool setRecording(bool on) override {
        recording = on;
        return true;
    }
    // Without a scripted answer the hardware cannot search (0).
    std::int32_t find(KivTraceIndex from, bool, const std::uint8_t* query, KivTraceIndex& found) override {
        // The query is copied because only a pointer to it is passed in. A null query is recorded
        // as an empty entry.
        std::vector<std::uint8_t> bytes;
        for (const std::uint8_t* at = query; at != nullptr;) {
            const std::uint8_t width = at[0];
            // A width of zero ends the query, and that byte is kept in the copy.
            if (width == 0) {
                bytes.push_back(0);
                break;
            }
            // Six fixed bytes, one block of width bytes if byte 3 is nonzero, then byte 4 more
            // blocks: width 4 with bytes 1 and 2 there gives 6 + 4 + 8 = 18.
            const std::size_t length = 6 + (at[3] != 0 ? width : 0) + std::size_t{width} * at[4];
            bytes.insert(bytes.end(), at, at + length);
            at += length;
        }
        // Recorded before the answers are looked at, so unanswered calls count and entry i of both
        // lists belongs to the same call.
        queries.push_back(std::move(bytes));
        findFroms.push_back(from);
        if (answers.empty())
            return FindUnavailable;
        // A copy, since pop_front destroys the element.
        const Answer answer = answers.front();
        answers.pop_front();
        found = answer.found;
        return answer.result;
    }
    std::int32_t getOption(std::int32_t kind) override { return kind == optionMode ? mode : 0; }
    std::int32_t setOption(std::int32_t kind, std::int32_t value) override {
        if (kind == optionMode)
            mode = value;
        return 1;
    }
    bool save(const char*, char*, std::size_t) override { return true; }
    bool load(const char*, char* error, std::size_t size) override {
        std::strncpy(error, "cannot read", size - 1);
        return false;
    }

    std::uint32_t age = 1;
    std::uint32_t sampleSize = 0;
    std::vector<std::vector<std::uint8_t>> samples;
    bool recording = false;
    std::int32_t mode = 2;
    std::deque<Answer> answers;
    std::vector<std::vector<std::uint8_t>> queries;
    std::vector<KivTraceIndex> findFroms;
    int reads = 0;
};
