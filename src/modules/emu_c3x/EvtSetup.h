/*
 * Models a setup that is first collected in memory and then programmed into the target by a family
 * class. The base class holds the lists, the enable flag and a resource pointer; a family
 * overrides the checks and the breakpoint allocation where it has limits. The C2xx setup and its
 * resource depend on each other: the setup asks the resource to allocate, and the resource looks
 * back at the setup's connections, so they have to be paired through SetResource.
 */
#pragma once
// The complex-event setup of one emulator: connections between numbered event objects and numbered
// values, as the host's events editor describes them, checked against the processor's limits. The
// event resource shares the C2xx family's one address comparator between complex events and a
// hardware breakpoint.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// In both implementations Allocate answers a handle of 0 or more, or -1 for a refusal, while
// Release and Set answer 0 when they did nothing.
class IEvtResource {
public:
    virtual ~IEvtResource() = default;
    virtual const char* Name() const = 0;
    // Shows a message through the host: function(context, text).
    using Notify = void (*)(void* context, const char* text);
    virtual void SetCallback(void* context, Notify function) = 0;
    virtual int Allocate(int kind, int handle, int report) = 0;
    virtual int Release(int handle) = 0;
    virtual int FreeKind(int kind) = 0;
    virtual int State(int handle) = 0;
    virtual int Set(int handle, int kind) = 0;
    // Resource kinds.
    static constexpr int COMPARATOR = 1, HW_BREAK = 2;
};

// Stands in when a family has no resource to share, so that callers need no null check: allocation
// is refused and State gives -1, which matches none of the states of the C2xx resource.
class EvtNoResource final : public IEvtResource {
public:
    const char* Name() const override { return "EvtNoResource"; }
    void SetCallback(void*, Notify) override {}
    int Allocate(int, int, int) override { return -1; }
    int Release(int) override { return 0; }
    int FreeKind(int) override { return 0; }
    int State(int) override { return -1; }
    int Set(int, int) override { return 0; }
};

// A growable array whose capacity moves in steps of ten entries.
template <typename T> class EvtList {
public:
    static constexpr std::size_t STEP = 10;
    bool add(const T& entry) {
        std::lock_guard lock(mutex_);
        // Grows one entry before the block is full. The first add gives a capacity of 10; the
        // tenth computes (9 + 1 + 9) / 10 * 10 = 10 and changes nothing; the eleventh gives 20.
        if (entries_.size() + 1 >= capacity_) {
            capacity_ = (entries_.size() + 1 + STEP - 1) / STEP * STEP;
            entries_.reserve(capacity_);
        }
        entries_.push_back(entry);
        return true;
    }
    bool removeAt(std::size_t index) {
        std::lock_guard lock(mutex_);
        if (index >= entries_.size())
            return false;
        // Later entries move down by one, so an index found earlier is no longer valid after a
        // removal.
        entries_.erase(entries_.begin() + long(index));
        return true;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // The capacity stays as it was, in step with the vector, which keeps its storage.
        entries_.clear();
    }
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    T& operator[](std::size_t i) { return entries_[i]; }
    const T& operator[](std::size_t i) const { return entries_[i]; }

private:
    std::vector<T> entries_;
    std::size_t capacity_ = 0;
    // The mutex also makes the list, and with it EvtSetup, impossible to copy. That matters
    // because resource_ may point into its own object.
    std::mutex mutex_;
};

class EvtSetup {
public:
    struct Connection {
        std::uint16_t from, to;
    };
    struct Value {
        std::uint16_t id;
        std::uint32_t value;
    };

    EvtSetup();
    virtual ~EvtSetup() = default;

    virtual void Clear();
    virtual bool SetValue(std::uint16_t id, std::uint32_t value);
    virtual int ClearValue(std::uint16_t id);
    virtual std::uint32_t GetValue(std::uint16_t id) const;
    // Changes the flag alone; the hardware follows when Apply runs next.
    virtual void Enable() { enabled_ = true; }
    virtual void Disable() { enabled_ = false; }
    virtual bool Connect(std::uint16_t from, std::uint16_t to);
    virtual bool Disconnect(std::uint16_t from, std::uint16_t to);
    // The checks of a family; true when the setup is within the processor's limits.
    virtual bool Check() { return true; }
    virtual int AllocHwBreak(std::uint32_t, int, int) { return -1; }

    int FindConnection(std::uint16_t from, std::uint16_t to) const;
    int FindValue(std::uint16_t id) const;
    // Null selects the default resource.
    void SetResource(IEvtResource* resource) { resource_ = resource ? resource : &defaultResource_; }
    // The reference is valid from construction on, because the pointer starts at the default
    // resource and SetResource turns null back into it.
    IEvtResource& resource() { return *resource_; }
    bool enabled() const { return enabled_; }
    std::size_t connectionCapacity() const { return connections_.capacity(); }
    std::size_t connectionCount() const { return connections_.size(); }
    bool hasConnection(std::uint16_t from, std::uint16_t to) const { return FindConnection(from, to) >= 0; }

    // Written when Check fails and not cleared when it passes, so it is meaningful only after a
    // false result.
    std::string errorText;

private:
    bool enabled_ = false;
    EvtList<Connection> connections_;
    EvtList<Value> values_;
    EvtNoResource defaultResource_;
    // Not owned: a resource handed in has to stay alive for as long as this setup may use it.
    IEvtResource* resource_ = &defaultResource_;
};

class EvtSetupC2xx final : public EvtSetup {
public:
    bool Check() override;
    int AllocHwBreak(std::uint32_t address, int, int) override;
    // Meaningful only while the resource reports the hardware breakpoint as in use; Apply ignores
    // it otherwise.
    std::uint32_t hwBreakAddress = 0;
};

class EvtSetupC54x final : public EvtSetup {
public:
    bool Check() override;
};

// Adds no limits of its own, so the inherited Check accepts any setup.
class EvtSetupC5x final : public EvtSetup {};

// Manages one comparator under the single handle 0. State gives 2 for a hardware breakpoint, 1 for
// a complex event and 0 when it is free.
class EvtC2xxResources final : public IEvtResource {
public:
    explicit EvtC2xxResources(const EvtSetupC2xx& setup) : setup_(setup) {}
    const char* Name() const override { return "EvtC2xxResources"; }
    void SetCallback(void* context, Notify function) override {
        context_ = context;
        notify_ = function;
    }
    int Allocate(int kind, int handle, int report) override;
    int Release(int handle) override;
    int FreeKind(int kind) override;
    int State(int handle) override;
    int Set(int handle, int kind) override;

private:
    // The text is dropped when the caller asked for no report or no callback has been set; the
    // refusal itself still reaches the caller as -1.
    void show(int report, const char* text) const {
        if (report && notify_)
            notify_(context_, text);
    }
    // Held by reference, so the setup must outlive each call to State.
    const EvtSetupC2xx& setup_;
    bool hwBreakInUse_ = false;
    void* context_ = nullptr;
    Notify notify_ = nullptr;
};
