#pragma once
// Known source paths; a path's ordinal is the index of its Source record in the output that holds the
// table. Paths are compared without regard to case, as the debugger looks them up.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class OxfSourceTable {
public:
    // The key under which a path is filed: the sum of its lower-case bytes and its length with the
    // terminating zero.
    static int32_t hashOf(const std::string& path) {
        int32_t hash = 0;
        for (char c : path)
            hash += static_cast<int8_t>(std::tolower(static_cast<unsigned char>(c)));
        return hash;
    }
    // The ordinal of the path when it is known, else -1.
    int find(int32_t hash, uint32_t length, const std::string& path) const {
        auto range = byKey_.equal_range(key(hash, length));
        for (auto it = range.first; it != range.second; ++it) {
            const std::string& known = paths_[static_cast<size_t>(it->second)].text;
            if (std::equal(known.begin(), known.end(), path.begin(), path.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return it->second;
        }
        return -1;
    }
    int add(int32_t hash, uint32_t length, const std::string& path) {
        int ordinal = static_cast<int>(paths_.size());
        paths_.push_back({path, hash, length});
        byKey_.emplace(key(hash, length), ordinal);
        return ordinal;
    }
    void clear() {
        paths_.clear();
        byKey_.clear();
    }
    int size() const { return static_cast<int>(paths_.size()); }
    const std::string& path(int ordinal) const { return paths_[static_cast<size_t>(ordinal)].text; }
    int32_t hash(int ordinal) const { return paths_[static_cast<size_t>(ordinal)].hash; }
    uint32_t length(int ordinal) const { return paths_[static_cast<size_t>(ordinal)].length; }

private:
    struct Path {
        std::string text;
        int32_t hash;
        uint32_t length;
    };
    static uint64_t key(int32_t hash, uint32_t length) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(hash)) << 32) | length;
    }
    std::vector<Path> paths_;
    std::unordered_multimap<uint64_t, int> byKey_;
};
