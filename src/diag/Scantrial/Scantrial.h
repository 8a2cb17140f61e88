#pragma once
// The JTAG test object: runs one line of the JTAG test command language per Execute against the link the
// host attached under "ComLink". Every object of the library drives the one interpreter the library
// keeps; the last Init decides its link and stream.

#include "diag/Scantrial/ScantrialInterpreter.h"
#include "diag/test_interface/OrvTestBase.h"

namespace scantrial {

class Scantrial : public OrvTestBase {
public:
    Scantrial();

    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;
    int LinkGetCount() override { return 1; }
    // The link's id is its index; its name lists the interfaces it takes.
    int LinkGetID(int index) override { return index == 0 ? 0 : -1; }
    const char* LinkGetName(int index) override;
    void* LinkGetInterface(int index) override;
    int Init() override;
    int Execute(const char* command) override;

    // The interpreter every object of this library shares.
    static ScantrialInterpreter& interpreter();

private:
    IOrvCom* link_ = nullptr;
};

} // namespace scantrial
