#pragma once
// The interpreter on a simulated emulator: a JTAG controller with a chain of one TAP behind its link
// (IR 4; an 8-bit register behind instruction 2, a 32-bit one holding 0x44332211 behind 3), chain
// objects from a broker of the test's own, pauses recorded rather than slept, and message boxes answered
// from a list.

#include "JtagControllerLink.h"
#include "OrvJtag/OrvJtag.h"
#include "StrovikFirmware.h"
#include "diag/Scantrial/ScantrialInterpreter.h"
#include "interfaces/IOrvAPI.h"
#include "platform/MessageSink.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace scantrial_test {

// A chain object whose device opens can be made to fail.
class FailingJtag : public OrvJtag {
public:
    bool failDeviceOpen = false;
    IOrvJtagAcc* DeviceOpen(int i) override { return failDeviceOpen ? nullptr : OrvJtag::DeviceOpen(i); }
};

class ChainBroker final : public IOrvAPI {
public:
    std::vector<std::unique_ptr<FailingJtag>> objects;
    int released = 0;
    bool refuse = false;

    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "ChainBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* className, const char*) override {
        if (refuse || std::string(interfaceName) != "IOrvJtag" || std::string(className) != "OrvJtag")
            return nullptr;
        objects.push_back(std::make_unique<FailingJtag>());
        return static_cast<IOrvJtag*>(objects.back().get());
    }
    void ObjectRelease(IOrvInterface* object) override {
        ++released;
        for (auto& o : objects)
            if (o && static_cast<IOrvInterface*>(static_cast<IOrvJtag*>(o.get())) == object)
                o.reset();
    }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
    FailingJtag* last() { return objects.empty() ? nullptr : objects.back().get(); }
};

// Answers message boxes from a list (OK when it runs out) and keeps what they showed.
struct MessageAnswers {
    std::deque<int> answers;
    std::vector<platform::MessageRequest> shown;
    platform::MessageSink previous;

    MessageAnswers() {
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            shown.push_back(request);
            if (answers.empty())
                return int(platform::AnswerOk);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MessageAnswers() { platform::setMessageSink(previous); }
};

struct InterpreterBench {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    ChainBroker broker;
    std::ostringstream out;
    std::vector<int> sleeps;
    MessageAnswers boxes;
    scantrial::ScantrialInterpreter interpreter;

    InterpreterBench() {
        controller.setVersion(5);
        controller.setPartialTdoLow(true);
        controller.setTargetPower(true);
        static int benches = 0;
        link.setProduct(("scantrial-" + std::to_string(getpid()) + "-" + std::to_string(++benches)).c_str());
        sim::TapDevice& device = chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
        device.addRegister(2, 8, 0);
        device.addRegister(3, 32, 0x44332211);
        interpreter.setBroker([this] { return static_cast<IOrvAPI*>(&broker); });
        interpreter.setSleep([this](int ms) { sleeps.push_back(ms); });
        interpreter.init(&link, &out);
    }
    // Closes the chain objects while the link still stands.
    ~InterpreterBench() { interpreter.init(&link, &out); }

    // Runs a line with the output emptied first.
    int run(const std::string& line) {
        out.str("");
        return interpreter.runLine(line.c_str());
    }
    std::string text() const { return out.str(); }
    std::vector<std::uint8_t> sent() const { return link.stream(); }
    std::uint64_t dataRegister(std::uint32_t instruction) {
        return sim::valueOf(chain.device(0).registerValue(instruction));
    }
};

// The interpreter on the Strovik firmware's link, which echoes every four-byte write.
struct RawBench {
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link{firmware};
    std::ostringstream out;
    std::vector<int> sleeps;
    scantrial::ScantrialInterpreter interpreter;

    RawBench() {
        link.Open();
        interpreter.setSleep([this](int ms) { sleeps.push_back(ms); });
        interpreter.init(&link, &out);
        interpreter.runLine(".init r");
        sleeps.clear();
    }
    int run(const std::string& line) {
        out.str("");
        return interpreter.runLine(line.c_str());
    }
    std::string text() const { return out.str(); }
    std::vector<std::uint8_t> lastRequest() const {
        const auto requests = firmware.requests();
        return requests.empty() ? std::vector<std::uint8_t>{} : requests.back();
    }
};

} // namespace scantrial_test
