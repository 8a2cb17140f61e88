#pragma once
// The set of gates connected to one server: a hash set of 17 buckets keyed by the gate's address. Its
// iteration order (bucket by bucket, the newest entry of a bucket first) is the order of the server dump.

#include <array>
#include <cstdint>
#include <vector>

class KivGateBase;

class KivGateSet {
public:
    static constexpr unsigned bucketCount = 17;

    static unsigned bucketOf(const void* key) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key) >> 4) % bucketCount;
    }

    bool contains(KivGateBase* gate) const {
        for (KivGateBase* entry : buckets_[bucketOf(gate)]) {
            if (entry == gate)
                return true;
        }
        return false;
    }
    // False when the gate was already in the set.
    bool insert(KivGateBase* gate) {
        if (contains(gate))
            return false;
        auto& bucket = buckets_[bucketOf(gate)];
        bucket.insert(bucket.begin(), gate);
        return true;
    }
    bool erase(KivGateBase* gate) {
        auto& bucket = buckets_[bucketOf(gate)];
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if (*it == gate) {
                bucket.erase(it);
                return true;
            }
        }
        return false;
    }
    bool empty() const {
        for (const auto& bucket : buckets_) {
            if (!bucket.empty())
                return false;
        }
        return true;
    }
    template <class Visit> void forEach(Visit visit) const {
        for (const auto& bucket : buckets_) {
            for (KivGateBase* gate : bucket)
                visit(gate);
        }
    }
    std::vector<KivGateBase*> inOrder() const {
        std::vector<KivGateBase*> all;
        forEach([&all](KivGateBase* gate) { all.push_back(gate); });
        return all;
    }

private:
    std::array<std::vector<KivGateBase*>, bucketCount> buckets_;
};
