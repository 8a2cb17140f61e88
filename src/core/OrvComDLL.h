#pragma once
// A link of a communication library bound by export names: each method of the communication interface
// calls the library's export of the same name with the instance handle first. A missing export makes its
// method answer 0 (null for texts and pointers) and do nothing else.

#include "core/OrvCom.h"
#include "core/OrvDLL.h"

// The exports as the library defines them (extern "C"), the instance handle first.
struct OrvComDLLExports : OrvDLLCommonExports {
    using Open = int (*)(int);
    using Close = int (*)(int);
    using IsOpened = int (*)(int);
    using Reset = int (*)(int);
    using txrx = int (*)(int, int, const unsigned char*, int, unsigned char*);
    using tx = int (*)(int, int, const unsigned char*);
    using rx = int (*)(int, int, unsigned char*);
    using rxNoWait = int (*)(int, int, unsigned char*);
    using ComEscape = int (*)(int, int, void*);
    using LastError = void (*)(int, char*);
    using SetLogFun = void (*)(int, OrvLogFun, void*);
    using SetDataReadyCallback = void (*)(int, OrvDataReadyFun, void*);
};

class OrvComDLL : public OrvCom, public OrvDLL {
public:
    // Loads the library at once; the creator checks IsLoaded and deletes the object when it is false.
    OrvComDLL(const char* name, const char* folder);
    ~OrvComDLL() override;

    // Loads, then resolves the thirty method exports; prints the failure to the standard output.
    int LoadDLL(const char* name, const char* folder) override;
    // Unloads and forgets every export; always 0.
    int UnloadDLL() override;

    const char* InterfaceName() override;
    int InterfaceVersion() override;
    const char* Name() override;
    int Version() override;
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;
    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;
    int InterfaceGetCount() override;
    const char* InterfaceGetName(int index) override;
    int LinkGetCount() override;
    int LinkGetID(int index) override;
    const char* LinkGetName(int index) override;
    void* LinkGetInterface(int index) override;
    int Open() override;
    int Close() override;
    int IsOpened() override;
    int Reset() override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;
    int ComEscape(int code, void* data) override;
    void LastError(char* buffer) override;
    void SetLogFun(OrvLogFun function, void* context) override;
    void SetDataReadyCallback(OrvDataReadyFun function, void* context) override;

private:
    void resolveExports();

    struct : OrvDLLCommonFunctions {
        OrvComDLLExports::Open open;
        OrvComDLLExports::Close close;
        OrvComDLLExports::IsOpened isOpened;
        OrvComDLLExports::Reset reset;
        OrvComDLLExports::txrx txrx;
        OrvComDLLExports::tx tx;
        OrvComDLLExports::rx rx;
        OrvComDLLExports::rxNoWait rxNoWait;
        OrvComDLLExports::ComEscape comEscape;
        OrvComDLLExports::LastError lastError;
        OrvComDLLExports::SetLogFun setLogFun;
        OrvComDLLExports::SetDataReadyCallback setDataReadyCallback;
    } exports_ = {};
};
