#pragma once
// "URDO", the link that the C3x emulator module opens in bridge mode. It carries no bytes of its own: it
// loads a target-driver library and turns each request into a call of the driver's C interface. The
// driver reaches the emulator through the "ComLow" link; for the network emulator the bridge lends it
// the scan-controller ports, which become commands gathered in a buffer and sent over that link.

#include "core/OrvCom.h"
#include "interfaces/UrdoDriver.h"
#include "modules/link_c3x/UrdoDriverLib.h"

#include <cstdint>
#include <string>
#include <vector>

class OrvComUrdo : public OrvCom {
public:
    enum Family { C2XX = 0, C5X = 1, C54X = 2, C3X = 3, VC33 = 4 };
    static constexpr int VERSION = 257;
    static constexpr int PARAMETER_COUNT = 10;
    static constexpr std::size_t COMMAND_BUFFER_SIZE = 16384;
    static constexpr int CONNECTION_SLOTS = 20;

    // Drivers are looked for relative to `moduleFolder`: the folder of the library holding this code
    // unless a test names another.
    explicit OrvComUrdo(std::string moduleFolder = urdo::urdoModuleFolder());
    ~OrvComUrdo() override;
    OrvComUrdo(const OrvComUrdo&) = delete;
    OrvComUrdo& operator=(const OrvComUrdo&) = delete;

    int ParamCount() override { return PARAMETER_COUNT; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;

    int Open() override;
    int Close() override;
    int IsOpened() override;
    int Reset() override { return Open(); }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;

    // The scan-controller ports of the object that is calling its driver; see UrdoPorts.cpp.
    int portWrite(std::uint16_t port, std::uint16_t value);
    std::uint16_t portRead(std::uint16_t port);
    std::uint16_t registerAccess(std::uint16_t port, std::uint16_t offset, std::uint16_t value, int flag);
    int scan(std::uint8_t command, const std::uint16_t abcn[4], const std::uint8_t* in, std::uint8_t* out);
    int command6(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    int setPrefix(std::uint16_t offset, std::uint8_t count);
    int runState(int running);

protected:
    // The waits the emulator and the drivers need; tests count them instead of waiting.
    virtual void pause(int milliseconds);

private:
    struct Prefix {
        std::uint16_t offset = 0;
        std::uint8_t count = 0;
        bool pending = false;
    };

    void shutDown();
    bool checkStrovik();
    bool initController();
    bool initWithBoardFile(const std::string& file);
    bool initWithDefaultBoard();
    // Every request's start: no error kept, driver and controller ready, the emulator still there.
    bool readyForRequest(const char* noConnection);
    int callDriver(std::uint8_t command, const unsigned char* request, unsigned char* reply);
    // Command 2: the driver's result, and its error text after it as far as the reply has room.
    int driverErrorReply(unsigned char* reply, int replySize, int& replyCount);
    bool checkRequest(bool withReply, int txCount, const unsigned char* txBytes, int rxSize);
    void setErrorOnce(const char* text);

    // Network emulator side.
    bool connect();
    bool connectNetwork();
    bool joinConnection();
    void leaveConnection();
    bool checkConnection();
    void setLed(bool on);
    void append(std::initializer_list<std::uint8_t> bytes);
    void append16(std::uint16_t value);
    void appendBytes(const std::uint8_t* bytes, std::size_t count);
    int send();
    int sendWithReply(std::uint8_t* reply, int count);
    bool bufferReady();

    bool networkKind() const { return !strovik_; }
    bool networkLink() const { return networkKind() && networkDriver_; }

    std::string moduleFolder_;

    // Parameters.
    std::uint16_t baseAddress_ = 0x280;
    std::string driverPath_ = "UrdoC5xEVM";
    int family_ = C5X;
    std::string model_;
    int delay_ = 200;
    bool led_ = true;
    std::string boardCfg_, boardDid_;
    std::uint32_t flags_ = 0;
    bool strovik_ = false;

    IOrvCom* comLow_ = nullptr;

    urdo::UrdoDriverLib driver_;
    void* device_ = nullptr;
    bool initialised_ = false;
    bool c3xStrovik_ = false;
    int strovikVersion_ = 0;

    bool networkDriver_ = false;
    int slot_ = -1;
    std::uint16_t firmware_ = 0;
    bool ledOn_ = false;
    bool option_ = false;
    std::uint8_t optionByte_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t fill_ = 0;
    bool bufferOverflow_ = false;
    Prefix prefix_;
};

// The callbacks the bridge lends a network driver.
const UrdoScanCallbacks& urdoScanCallbacks();
