#pragma once
// The eighteen methods every module object begins with, in the slot order that every deliverable shares.
// Objects cross module boundaries through these vtables, so nothing here may be reordered, inserted or
// given a different signature; results are plain integers and C texts, never exceptions.

// Size of the buffer a caller passes to ParamGetName, ParamGetValue and LastError.
constexpr int ORV_TEXT_BUFFER_SIZE = 1024;

class IOrvInterface {
public:
    virtual const char* InterfaceName() = 0;                                // 1
    virtual int InterfaceVersion() = 0;                                     // 2
    virtual const char* Name() = 0;                                         // 3
    virtual int Version() = 0;                                              // 4
    virtual IOrvInterface* AcquireInterface(const char* interfaceName) = 0; // 5: null when not offered
    virtual void ReleaseInterface(IOrvInterface* object) = 0;               // 6

protected:
    // Objects are destroyed by whoever created them (module record or broker), never through an interface.
    ~IOrvInterface() = default;
};

class IOrvIParam : public IOrvInterface {
public:
    virtual int ParamCount() = 0; // 7
    // 8: 1 when the name of parameter `index` was copied into `buffer`, 0 when there is no such index.
    virtual int ParamGetName(int index, char* buffer) = 0;
    // 9: 1 when the value was copied into `buffer`, 0 for an unknown name.
    virtual int ParamGetValue(const char* name, char* buffer) = 0;
    // 10: positive when set, 0 when not.
    virtual int ParamSet(const char* name, const char* value) = 0;

protected:
    ~IOrvIParam() = default;
};

class IOrvObject : public IOrvIParam {
public:
    // 11, 12: `object` is whatever the link name stands for (another module object, a terminal, a stream).
    virtual int LinkAttach(const char* linkName, void* object) = 0;
    virtual int LinkRelease(const char* linkName) = 0;
    virtual int InterfaceGetCount() = 0;                 // 13
    virtual const char* InterfaceGetName(int index) = 0; // 14: null when out of range
    virtual int LinkGetCount() = 0;                      // 15
    virtual int LinkGetID(int index) = 0;                // 16
    virtual const char* LinkGetName(int index) = 0;      // 17: null when out of range
    virtual void* LinkGetInterface(int index) = 0;       // 18: null when out of range

protected:
    ~IOrvObject() = default;
};
