#pragma once
// Objects a master creates on behalf of others and deletes together with itself, last added first.

#include <cstddef>
#include <vector>

class KivSlaveBase {
public:
    KivSlaveBase() = default;
    KivSlaveBase(const KivSlaveBase&) = delete;
    KivSlaveBase& operator=(const KivSlaveBase&) = delete;
    virtual ~KivSlaveBase() = default;
};

template <class T> class KivSlave : public KivSlaveBase {
public:
    // The master owns the object from now on.
    explicit KivSlave(T* object) : object_(object) {}
    ~KivSlave() override { delete object_; }

    T* get() const { return object_; }

private:
    T* object_;
};

class KivSlaves {
public:
    KivSlaves() = default;
    KivSlaves(const KivSlaves&) = delete;
    KivSlaves& operator=(const KivSlaves&) = delete;
    ~KivSlaves() { releaseAll(); }

    // Takes ownership of the slave; returns the index it was appended at.
    std::size_t add(KivSlaveBase* slave) {
        slaves_.push_back(slave);
        return slaves_.size() - 1;
    }
    std::size_t size() const { return slaves_.size(); }

    // Deletes the slaves from the last to the first: later slaves may use earlier ones.
    void releaseAll() {
        for (std::size_t i = slaves_.size(); i-- > 0;) {
            KivSlaveBase* slave = slaves_[i];
            slaves_[i] = nullptr;
            delete slave;
        }
        slaves_.clear();
    }

private:
    std::vector<KivSlaveBase*> slaves_;
};
