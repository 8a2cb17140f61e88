#pragma once
// The identity part of a module object: interface name and version, the object's own name and version.

#include "interfaces/IOrvInterface.h"

class OrvInterface : public IOrvInterface {
public:
    static constexpr int NAME_SIZE = 128;

    OrvInterface(const char* interfaceName, int interfaceVersion, int version);

    const char* InterfaceName() override { return interfaceName_; }
    int InterfaceVersion() override { return interfaceVersion_; }
    const char* Name() override { return name_; }
    int Version() override { return version_; }
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;

protected:
    ~OrvInterface() = default;

    // `interfaceName` must outlive the object; it is not copied.
    void setInterface(const char* interfaceName, int interfaceVersion);
    // Longer names are cut to fit the name buffer.
    void setName(const char* name);
    void setVersion(int version) { version_ = version; }

private:
    const char* interfaceName_;
    int interfaceVersion_;
    char name_[NAME_SIZE] = {};
    int version_;
};
