#pragma once
// The JTAG configuration database object: the maker's and the user's device knowledge, the user's data
// and the predefined configurations, loaded from definition files under the root folder, and the JTAG
// configurations kept among them.

#include "JtagCfgRecord.h"
#include "core/OrvObject.h"
#include "interfaces/IOrvJtagCfg.h"

#include <string>

class IOrvAPIBase;

class OrvJtagCfg : public OrvObjectImpl<IOrvJtagCfg> {
public:
    // The module's record: the root folder defaults to the folder of the module's file.
    static void setModuleRecord(IOrvAPIBase* record);

    OrvJtagCfg();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 1; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char*) override { return -1; }
    int InterfaceGetCount() override { return 1; }
    const char* InterfaceGetName(int index) override { return index == 0 ? IORV_JTAG_CFG_NAME : nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

    const char* Load(const char* file, JtagCfgRecord* record) override;
    const char* Save(const char* file, JtagCfgRecord* record) override;
    JtagCfgRecord* GetRoot() override { return &root_; }
    JtagCfgRecord* GetParent(JtagCfgRecord* record) override { return record ? record->parent : nullptr; }
    int CountKeys(JtagCfgRecord* record, const char* pattern) override;
    JtagCfgRecord* GetRecord(JtagCfgRecord* record, const char* pattern, int n) override;
    int HasKey(JtagCfgRecord* record, const char* pattern) override;
    int GetNumber(JtagCfgRecord* record, const char* pattern, int defaultValue, int n) override;
    long GetLong(JtagCfgRecord* record, const char* pattern, long defaultValue, int n) override;
    const char* GetText(JtagCfgRecord* record, const char* pattern, const char* defaultText, int n) override;
    int SetHex(JtagCfgRecord* record, const char* name, unsigned long value, int n) override;
    int SetLong(JtagCfgRecord* record, const char* name, long value, int n) override;
    int SetText(JtagCfgRecord* record, const char* name, const char* text, int n) override;
    JtagCfgRecord* AddRecord(JtagCfgRecord* record, const char* name, int n) override;
    int RemoveKey(JtagCfgRecord* record, const char* pattern, int n) override;
    int RemoveRecord(JtagCfgRecord* record) override;
    int Reserved34() override { return 0; }
    int Reserved35(JtagCfgRecord*, int) override { return 0; }
    int Reserved36() override { return -1; }
    const char* LoadDatabases(const char* databases) override;
    const char* DumpDatabase(const char* file) override;
    JtagCfgRecord* FindConfiguration(const char* title) override;
    JtagCfgRecord* NewConfiguration(int kind, JtagCfgRecord* parent, const char* title) override;
    const char* DescribeConfiguration(const char* title) override;
    const char* ApplyConfiguration(IOrvIParam* emulator, const char* title) override;

    // A JTAG clock in kHz as the pages show it: "Adaptive/RTCK", "900KHz", "7.35MHz".
    static std::string clockText(int kHz);
    // The probe kind's name, or null for a kind without one.
    static const char* probeName(int kind);

private:
    JtagCfgRecord* rootRecord(const char* name);
    const char* loadDatabases(const char* databases);
    const char* loadPair(const char* name, const char* maker, const char* user, bool always);
    std::string inRoot(const char* file) const;
    bool existsInRoot(const char* file) const;

    JtagCfgRecord root_;
    std::string rootDir_;
    std::string lastError_;
    std::string description_;
};
