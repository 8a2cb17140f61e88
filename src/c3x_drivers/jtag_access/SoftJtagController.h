#pragma once
// The controller's command stream carried out in the host, bit by bit: every TCK edge becomes a pin
// command of the pin driver. The decoder keeps its state between writes, so a command or a scan's
// data may be split over several of them.

#include "JtagLowBase.h"

#include <cstdint>

class JtagPinDriver;
class PinWaveTrace;

class SoftJtagController : public JtagLowBase {
public:
    static constexpr int REPLY_SIZE = 4096;

    SoftJtagController();

    int Begin() override { return 0; }
    int Execute() override;
    int Write(int count, const void* data) override;
    int Read(int count, void* out) override;

    // "JtagPins" (a JtagPinDriver) or "Log" (a PinWaveTrace), without regard to case: 1, else 0.
    int LinkAttach(const char* name, void* object);

    int delayCount() const { return delayCount_; }
    int replyCount() const { return replyCount_; }

private:
    void command(std::uint8_t b);
    void operand(std::uint8_t v);
    void controllerCommand(int code);
    void scanPart(std::uint8_t tdiByte);
    void pinWrite();
    int pinRead();
    void tckPulse();
    void tmsBit(bool tms);
    void reply(std::uint8_t byte);
    static int pinOperation(int current, int operand, int mask);

    JtagPinDriver* pins_ = nullptr;
    PinWaveTrace* log_ = nullptr;
    std::uint8_t pinByte_ = 0xFF;
    int delayCount_ = 0;
    int state_ = 0; // 0 command, 1 low byte of a long count, 2 operand, 3 scan
    std::uint8_t command_ = 0;
    std::uint8_t mode_ = 0;
    int scanCount_ = 0;
    int remaining_ = 0;
    int parameterIndex_ = 0;
    std::uint8_t parameters_[256] = {};
    int latchedXPins_ = 0;
    int pendingFlags_ = 0;
    bool lastTdo_ = true;
    unsigned char replies_[REPLY_SIZE] = {};
    int replyCount_ = 0;
};
