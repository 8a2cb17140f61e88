/*
 * Answers the connection interface with fixed values and makes no object of its own. Connect
 * returns the pointer given to the constructor on every call, whatever the connect line says, and
 * Disconnect only notes the object, so its lifetime stays with the test.
 */
#pragma once
// The tests' connection module: it names the emulator, hands out the object it was given (a link or a
// protocol over the simulator) and records what it was asked.

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"

#include <string>
#include <vector>

namespace jtagtest {

class StandInConnect : public IOrvConnect {
public:
    StandInConnect(const char* emulatorName, IOrvInterface* connected)
        : name_(emulatorName), connected_(connected) {}
    // The cast selects the other constructor; without it this one would match again and delegate
    // to itself.
    StandInConnect(const char* emulatorName, IOrvCom* link)
        : StandInConnect(emulatorName, static_cast<IOrvInterface*>(link)) {}
    const char* InterfaceName() override { return "IOrvConnect"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvConnect"; }
    int Version() override { return 158; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* Connect(const char* connectLine, const char* choicesText) override {
        // A null text is stored as an empty string, since std::string cannot be built from null.
        lastConnectLine = connectLine ? connectLine : "";
        choices = choicesText ? choicesText : "";
        return connected_;
    }
    const char* GetConnectSpec(IOrvInterface*) override { return ""; }
    void Disconnect(IOrvInterface* object) override { disconnected.push_back(object); }
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int) override { return firmware; }
    int GetSerialNumber(int) override { return -1; }
    const char* GetEmulatorName(void* which) override {
        ++nameQueries;
        // The query is counted even when a null argument gets the empty name.
        return which ? name_ : "";
    }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void* window) override { parent = window; }
    void SetLogStream(void* stream) override { logStream = stream; }
    int SetReserved(int first, int) override { return first; }

    std::string lastConnectLine, choices;
    std::vector<IOrvInterface*> disconnected;
    int nameQueries = 0;
    int firmware = -1;
    // Marked until the start-up sets them.
    void* parent = reinterpret_cast<void*>(1);
    // A value of 1 lets a test tell a null handed in by the start-up from a setter that was not
    // called. It must not be dereferenced.
    void* logStream = reinterpret_cast<void*>(1);

private:
    // Only the pointer is kept, so the text must outlive this object; a string literal does.
    const char* name_;
    IOrvInterface* connected_;
};

} // namespace jtagtest
