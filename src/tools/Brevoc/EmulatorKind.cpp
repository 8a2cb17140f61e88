/*
 * Turns an emulator name into the object that decides how this kind is verified and searched.
 * makeEmulatorKind picks one of three classes; they differ in what they do at stage 0 and stage 1,
 * and in the search they ask for. The actual tests are free functions that receive the kind
 * itself.
 */
#include "tools/Brevoc/EmulatorKind.h"

#include <strings.h>

namespace brevoc {

namespace {

class StrovikKind final : public EmulatorKind {
public:
    using EmulatorKind::EmulatorKind;
    bool verify(IOrvCom* link, int stage) override {
        // The echo and module test at stage 0 is the whole check; stage 1 passes without touching
        // the link.
        return stage == 0 ? strovikEchoAndModuleTest(*this, link) : true;
    }
};

// Kinds whose link module does the checking: an opened link is theirs.
class OpenedLinkKind final : public EmulatorKind {
public:
    OpenedLinkKind(std::string kindName, IOrvProtocol* kindProtocol, Search way)
        : EmulatorKind(std::move(kindName), kindProtocol), way_(way) {}
    // Both stages ask the same question, and a null link fails.
    bool verify(IOrvCom* link, int) override { return link && link->IsOpened(); }
    Search search() const override { return way_; }

private:
    Search way_;
};

class RecordKind final : public EmulatorKind {
public:
    explicit RecordKind(std::string kindName) : EmulatorKind(std::move(kindName), nullptr) {}
    bool verify(IOrvCom* link, int stage) override {
        return stage == 0 ? recordVerify(*this, link) : recordCommunicationTest(*this, link);
    }
    // WEX is tried in STD mode alone; other record kinds keep the inherited three modes.
    std::vector<std::string> parallelModes() const override {
        if (::strcasecmp(name.c_str(), "WEX") == 0)
            return {"STD"};
        return EmulatorKind::parallelModes();
    }
};

} // namespace

std::unique_ptr<EmulatorKind> makeEmulatorKind(const std::string& name, IOrvProtocol* protocol) {
    if (::strcasecmp(name.c_str(), "Strovik") == 0)
        return std::make_unique<StrovikKind>(name, protocol);
    if (::strcasecmp(name.c_str(), "RLink") == 0)
        return std::make_unique<OpenedLinkKind>(name, protocol, EmulatorKind::Search::Fallback);
    if (::strcasecmp(name.c_str(), "SB-USB2") == 0)
        return std::make_unique<OpenedLinkKind>(name, protocol, EmulatorKind::Search::Network);
    // Unknown names end here too, so the result is never null.
    return std::make_unique<RecordKind>(name);
}

} // namespace brevoc
