/*
 * Serves a fixed range of records from one bounded position: move and seek clamp it, and getText
 * formats the record there on demand, so no records are stored.
 */
#include "ui/parts/KivTextList.h"

#include <atomic>
#include <cassert>
#include <cstdio>

namespace {

// Counts the calls of every sample list in the process.
std::atomic<unsigned> ageCalls{0};

} // namespace

unsigned KivTextListTest::getAge() {
    // The call that finds 50 ages its own list, even when other lists made the earlier calls.
    if (ageCalls.fetch_add(1) >= 50) {
        ageCalls = 0;
        ++age;
    }
    return age;
}

int KivTextListTest::move(int delta) {
    int moved = delta;
    // Each limit is the room left on that side: at index 97 a delta of 5 has room for 2, so 2 is
    // returned.
    if (delta < 0 && static_cast<unsigned>(-delta) > index)
        moved = -static_cast<int>(index);
    else if (delta > 0 && static_cast<unsigned>(delta) > MAX_CNT - 1 - index)
        moved = static_cast<int>(MAX_CNT - 1 - index);
    index = static_cast<unsigned>(static_cast<int>(index) + moved);
    assert(index < MAX_CNT && "index < MAX_CNT");
    return moved;
}

const char* KivTextListTest::getText() {
    if (index >= MAX_CNT)
        return nullptr;
    char line[64];
    std::snprintf(line, sizeof line, "rec = %3u age = %u", index, age);
    // The returned pointer refers to this member, so it holds only until the next getText.
    text = line;
    return text.c_str();
}

int KivTextListTest::getRange(int& first, int& current, int& last) {
    first = 0;
    current = static_cast<int>(index);
    last = static_cast<int>(MAX_CNT - 1);
    return current;
}

int KivTextListTest::seek(int i) {
    index = i < 0 ? 0u : (static_cast<unsigned>(i) > MAX_CNT - 1 ? MAX_CNT - 1 : static_cast<unsigned>(i));
    return static_cast<int>(index);
}
