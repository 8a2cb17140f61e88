#pragma once
// The registry of running instances that were started for one target each. It lives in the shared
// block "OrvMultiApp-ShMem": a counter of instance numbers, then a chain of records (instances and
// shared named values). Through it one instance sends a run, stop or break command to the others and
// waits until they have acknowledged it; their CPU layers' status threads wait on their own events,
// execute the command and acknowledge it.
//
// Layout of the block's data (32-bit little-endian words): the last instance number handed out at 0,
// zero up to 16, then records: `size` (bytes, with these two words), `kind` (0 free, 1 instance, 3 shared
// value), ...; a size word of 0 ends the chain. A free record may be reused by one of exactly its size.
// Every size word read from the block is checked against the block before it is used: another process
// may have written anything there.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/OrvShMem.h"
#include "interfaces/IOrvInterface.h"
#include "platform/NamedMutex.h"

class OrvMultiCfg;

class IOrvMultiApp : public IOrvInterface {
public:
    virtual bool Lock(std::int32_t timeoutMs) = 0;
    virtual bool Unlock() = 0;
    virtual int FindFirst(int kind) = 0;
    virtual int FindNext(int kind, int offset) = 0;
    virtual int AddRecord(const void* record, int size) = 0;
    virtual bool FreeRecord(int offset) = 0;
    virtual bool ReadRecord(int offset, void* buffer, int length) = 0;
    virtual bool WriteRecord(int offset, const void* record) = 0;

protected:
    ~IOrvMultiApp() = default;
};

class OrvMultiApp final : public IOrvMultiApp {
public:
    static constexpr const char* blockName = "OrvMultiApp-ShMem";
    static constexpr std::int32_t blockSize = 2048;
    static constexpr int firstRecord = 16;
    enum RecordKind { KindFree = 0, KindInstance = 1, KindSharedValue = 3 };
    static constexpr int instanceRecordSize = 48;
    // Command codes the command language and the CPU layers send.
    enum Command { CommandRun = 2, CommandStop = 4, CommandBreak = 8 };

    // Registers this process; `appKind` is stored in its record (start-up passes 1).
    explicit OrvMultiApp(int appKind);
    ~OrvMultiApp();
    OrvMultiApp(const OrvMultiApp&) = delete;
    OrvMultiApp& operator=(const OrvMultiApp&) = delete;

    const char* InterfaceName() override { return "IOrvMultiApp"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvMultiApp"; }
    int Version() override { return 100; }
    // "IOrvCfg" (any case) gives the process's one configuration view, made on the first request.
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;

    // The record operations expect the caller to hold the lock.
    bool Lock(std::int32_t timeoutMs) override;
    bool Unlock() override;
    int FindFirst(int kind) override { return FindNext(kind, 0); }
    // The next record in use after `offset` (0: from the first) of the kind (0: any); -1 when none.
    int FindNext(int kind, int offset) override;
    // Stores the record (its size word must equal `size`) in a free record of the same size or at the
    // end of the chain; its offset, or -1 when it does not fit.
    int AddRecord(const void* record, int size) override;
    bool FreeRecord(int offset) override;
    bool ReadRecord(int offset, void* buffer, int length) override;
    // Copies the record over the stored one; refused unless both have the same size, so the chain
    // stays intact.
    bool WriteRecord(int offset, const void* record) override;

    // Sends the command to the instances whose records carry the selector. groups >= 0 includes this
    // instance (which executes the command last); the mask |groups| selects the other instances whose
    // group bits it shares (0: all). True when every addressed instance acknowledged it, or when nobody
    // was addressed; false without a registry, when the command mutex was not had within the time-out,
    // or when an instance still alive did not acknowledge within 3 s of the last acknowledgement.
    bool SendCommand(int selector, int groups, int command, std::int32_t timeoutMs);
    // The pending command of this instance (0: none).
    int GetOwnCommand();
    // Clears this instance's pending command and wakes the sender; false when it has no record.
    bool AckOwnCommand();
    // The event handle (see OsEvent.h) that is set when a command is pending for this instance.
    std::int32_t GetOwnEvent() const { return ownEvent_; }

    bool IsLogEnabled() const { return logEnabled_.load(); }
    bool SetLogEnabled(bool enabled) { return logEnabled_.exchange(enabled); }

    // The shared named values (see IOrvCfg::GetValue and SetValue).
    std::int32_t GetValue(const char* pattern, std::int32_t defaultValue, int index);
    bool SetValue(const char* name, std::int32_t value, int index);

    // Small operations for diagnostics and tests.
    bool hasBlock() const { return block_ != nullptr; }
    long number() const { return number_; }
    int ownOffset() const { return ownOffset_; }
    static bool isAlive(long number);
    bool waitReply(std::int32_t timeoutMs);
    void setReply();
    bool waitOwnEvent(std::int32_t timeoutMs);
    static bool setEventOf(long number);

private:
    struct Listed {
        int offset;
        long number;
    };

    unsigned char* data() const;
    int dataSize() const;
    bool lockBlock();
    // The own record's offset when it still is this instance's record, else -1.
    int ownRecord() const;
    bool isInstanceRecord(int offset, long number) const;
    bool stillPending(const Listed& listed) const;
    std::int32_t readWord(int offset) const;
    void writeWord(int offset, std::uint32_t value);

    OrvShMem* block_ = nullptr;
    int ownOffset_ = -1;
    long number_ = 0;
    platform::NamedMutex appMutex_;
    std::int32_t ownEvent_ = -1;
    std::int32_t replyEvent_ = -1;
    std::atomic<bool> logEnabled_{false};
    std::unique_ptr<OrvMultiCfg> cfg_;
};

// The process's registry; set by start-up when the program was started for a target, else null.
extern OrvMultiApp* orvMultiApp;
