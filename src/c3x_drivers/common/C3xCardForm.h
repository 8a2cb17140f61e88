#pragma once
// The C3x form on an XDS510 card: the card's ports through the platform's port access, scans through
// the 8990's data FIFO, and on a card of board type 2 scans and scan memory on the card's own command
// processor.

#include "C3xScForm.h"

#include "platform/IoPorts.h"

#include <string>

namespace c3x {

// The card's ports: before each access the board register's port-ready bit is read up to 500 times,
// and the access follows whether it came or not.
class CardBus : public Bus8990 {
public:
    platform::IoPorts& ports() { return ports_; }
    ReadyWait& readyWait() { return wait_; }
    void setBase(std::uint16_t base) { base_ = base; }

    void write(std::uint16_t port, std::uint16_t value) override;
    std::uint16_t read(std::uint16_t port) override;
    bool waitBit(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) override;

private:
    void awaitPortReady();

    platform::IoPorts ports_;
    ReadyWait wait_;
    std::uint16_t base_ = 0;
};

// The card's ports from its base: the controller's 1056 and the board register's two.
constexpr std::uint32_t CARD_PORT_SPAN = 2050;

} // namespace c3x

class C3xCardForm : public C3xScForm {
public:
    C3xCardForm() : C3xScForm(bus_, true) {}

    c3x::ReadyWait& readyWait() { return bus_.readyWait(); }
    // Why the last PortOpen could not reach the card's ports.
    const std::string& portRefusal() const { return refusal_; }

    int SetupXds510Link(std::uint16_t base, int handle);

protected:
    int claimPorts(std::uint16_t base) override;
    bool boardMemory() override;
    int portSetup() override { return SetupXds510Link(base(), 0); }
    int reset(C3xScRequest& request) override;
    int scan(C3xScRequest& request, std::uint16_t options) override;
    int revision(C3xScRequest& request) override;
    int irStatus(C3xScRequest& request, std::uint16_t options) override;

private:
    bool roomThenWrite(std::uint16_t word);
    bool readyThenRead(std::uint16_t& word);
    // The command processor.
    bool waitProcessor();
    void writeAddress(std::uint16_t port, std::uint32_t address);
    void writeBlock(std::uint32_t address, std::initializer_list<std::uint32_t> values);
    void start(std::uint16_t port, std::uint32_t block, std::uint16_t command);
    int processorScan(C3xScRequest& request, std::uint16_t options);
    int processorXlat(C3xScRequest& request);
    int processorMemory(int number, C3xScRequest& request);
    int processorCompare(C3xScRequest& request);

    c3x::CardBus bus_;
    std::string refusal_;
};
