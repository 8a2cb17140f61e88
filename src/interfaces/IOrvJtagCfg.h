#pragma once
// The JTAG configuration database: a tree of named records and keys filled from definition files, and
// the JTAG configurations kept in it. The eighteen common methods, then twenty-five of its own. Texts
// returned are none for success or an error text; record handles are in-process pointers.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_JTAG_CFG_NAME = "IOrvJtagCfg";
constexpr int IORV_JTAG_CFG_VERSION = 101;

// A record of the database; only the database looks inside.
struct JtagCfgRecord;

class IOrvJtagCfg : public IOrvObject {
public:
    // 18, 19: the file is joined to the root folder. A null record loads into the emptied root, or
    // saves the root.
    virtual const char* Load(const char* file, JtagCfgRecord* record) = 0;
    virtual const char* Save(const char* file, JtagCfgRecord* record) = 0;
    virtual JtagCfgRecord* GetRoot() = 0;                        // 20
    virtual JtagCfgRecord* GetParent(JtagCfgRecord* record) = 0; // 21
    // Patterns match names in any case; a "*" matches the rest of the name. n counts matching keys.
    virtual int CountKeys(JtagCfgRecord* record, const char* pattern) = 0;                          // 22
    virtual JtagCfgRecord* GetRecord(JtagCfgRecord* record, const char* pattern, int n) = 0;        // 23
    virtual int HasKey(JtagCfgRecord* record, const char* pattern) = 0;                             // 24
    virtual int GetNumber(JtagCfgRecord* record, const char* pattern, int defaultValue, int n) = 0; // 25
    virtual long GetLong(JtagCfgRecord* record, const char* pattern, long defaultValue, int n) = 0; // 26
    virtual const char* GetText(JtagCfgRecord* record, const char* pattern, const char* defaultText,
                                int n) = 0;                                                          // 27
    virtual int SetHex(JtagCfgRecord* record, const char* name, unsigned long value, int n) = 0;     // 28
    virtual int SetLong(JtagCfgRecord* record, const char* name, long value, int n) = 0;             // 29
    virtual int SetText(JtagCfgRecord* record, const char* name, const char* text, int n) = 0;       // 30
    virtual JtagCfgRecord* AddRecord(JtagCfgRecord* record, const char* name, int n) = 0;            // 31
    virtual int RemoveKey(JtagCfgRecord* record, const char* pattern, int n) = 0;                    // 32
    virtual int RemoveRecord(JtagCfgRecord* record) = 0;                                             // 33
    virtual int Reserved34() = 0;                                                                    // 34: 0
    virtual int Reserved35(JtagCfgRecord* record, int flag) = 0;                                     // 35: 0
    virtual int Reserved36() = 0;                                                                    // 36: -1
    virtual const char* LoadDatabases(const char* databases) = 0;                                    // 37
    virtual const char* DumpDatabase(const char* file) = 0;                                          // 38
    virtual JtagCfgRecord* FindConfiguration(const char* title) = 0;                                 // 39
    virtual JtagCfgRecord* NewConfiguration(int kind, JtagCfgRecord* parent, const char* title) = 0; // 40
    virtual const char* DescribeConfiguration(const char* title) = 0;                                // 41
    // 42: sets the emulator's parameters from the configuration.
    virtual const char* ApplyConfiguration(IOrvIParam* emulator, const char* title) = 0;

protected:
    ~IOrvJtagCfg() = default;
};
