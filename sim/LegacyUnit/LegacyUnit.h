#pragma once
// A WEX unit of the text record protocol, in-process behind a serial or parallel link object: the
// version query (CD 03) answers "WEX51 ... FIRM-xx SNnnn", the communication test (0F 03) echoes its
// data, and while the unit is in its boot loader "boot" answers "*** LOADER" and "info" its ID. Faults:
// a corrupted checksum or a character that is no hexadecimal digit in each answer, or no answer at all.
// With the whole loader enabled, every byte goes to it instead.

#include "FramedPeer.h"
#include "LegacyLoader.h"
#include "LegacyTestFirmware.h"

#include <string>

namespace sim {

class LegacyUnit : public FramedPeer {
public:
    enum class Fault { None, BadChecksum, NotHex, Silent };

    explicit LegacyUnit(const char* linkName = "SPORT", int version = 100);

    void setVersionText(const std::string& text) { versionText_ = text; }
    void setBootLoader(bool inLoader, const std::string& id = "WEX51 LOADER");
    void setFault(Fault fault) { fault_ = fault; }
    // From here on the unit speaks through its boot loader and the firmware it starts.
    LegacyLoader& enableLoader();
    // From here on the unit runs its test firmware.
    LegacyTestFirmware& enableTestFirmware();
    // Bytes that arrive on the unit's parallel port (see LegacyParallelPort).
    void takeParallel(const std::uint8_t* bytes, std::size_t count);
    // The unit's parallel port hangs on the driver stand-in's cable file: what the host wrote there is
    // taken before every read of the line.
    void attachParallelCable(const std::string& path) { cablePath_ = path; }
    int rx(int size, unsigned char* buffer) override;
    std::string parameter(const char* name);
    // Everything sent, in order, as one text; the speed the link had when the unit was told to switch.
    const std::string& sent() const { return sent_; }
    const std::string& speedAtSwitch() const { return speedAtSwitch_; }

    int Reset() override;
    int ParamSet(const char* name, const char* value) override;

private:
    std::vector<unsigned char> take(const std::vector<unsigned char>& bytes);
    std::string answerRecord(const std::string& request) const;

    std::string versionText_ = "WEX51 V3.1 FIRM-2A SN1234";
    bool inLoader_ = false;
    std::string loaderId_;
    Fault fault_ = Fault::None;
    std::string baud_;
    std::string speedAtSwitch_;
    std::string line_;
    std::string sent_;
    bool loaderOn_ = false;
    LegacyLoader loader_;
    bool testFirmwareOn_ = false;
    LegacyTestFirmware testFirmware_;
    std::string cablePath_;
    long cableRead_ = 0;
};

} // namespace sim
