#pragma once
// Recognises ANSI control sequences (ESC "[" parameters final character) and BEL in text written to a
// terminal window, one character at a time; a sequence may be split over any number of writes.

#include <cstdint>

class IAnsiTty {
public:
    virtual void reset(std::int32_t unused) = 0;
    // Back to text; parameters and the command stay.
    virtual void clearState() = 0;
    // True when the character belongs to a sequence or is BEL and must not be shown.
    virtual bool feed(char c) = 0;
    // The final character of a complete sequence (7 for BEL), else -1.
    virtual std::int32_t command() = 0;
    virtual std::int32_t paramCount() = 0;
    // Gives omitted parameters among the first min(n, 4) the defaults that are not negative.
    virtual std::int32_t setDefaults(std::int32_t n, std::int32_t d0, std::int32_t d1, std::int32_t d2,
                                     std::int32_t d3) = 0;
    // Parameter i of a complete sequence, -1 when omitted or out of range.
    virtual std::int32_t param(std::int32_t i) = 0;

protected:
    ~IAnsiTty() = default;
};

class AnsiTty final : public IAnsiTty {
public:
    static constexpr std::uint32_t maxParams = 10;

    AnsiTty();

    void reset(std::int32_t unused) override;
    void clearState() override;
    bool feed(char c) override;
    std::int32_t command() override;
    std::int32_t paramCount() override;
    std::int32_t setDefaults(std::int32_t n, std::int32_t d0, std::int32_t d1, std::int32_t d2,
                             std::int32_t d3) override;
    std::int32_t param(std::int32_t i) override;

private:
    void clearParams();
    void storeCurrent();

    // 0 text, 1 after ESC, 2 inside a sequence, 3 sequence complete.
    std::int32_t state_ = 0;
    std::uint32_t count_ = 0;
    std::int32_t params_[maxParams];
    std::int32_t current_ = -1;
    std::int32_t cmd_ = -1;
};

IAnsiTty* createAnsiTty();
void destroyAnsiTty(IAnsiTty* tty);
