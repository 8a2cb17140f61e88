#pragma once
// One error text, as a layer or a module client collects it: set, formatted, or written to its stream.
// Given a source object at construction, it takes that object's error text whenever it is read; given a
// delegate, it leaves the text to the delegate.

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "interfaces/IOrvError.h"

class OrvErrMsg : public IOrvError {
public:
    // Texts are formatted in a small buffer first and in one of this size when they do not fit; longer
    // texts are cut, the last byte is always the terminator.
    static constexpr std::size_t smallFormatSize = 512;
    static constexpr std::size_t formatSize = 4096;

    // source: an object whose "IOrvError" interface gives the text; null for none.
    explicit OrvErrMsg(IOrvInterface* source = nullptr);
    ~OrvErrMsg();
    OrvErrMsg(const OrvErrMsg&) = delete;
    OrvErrMsg& operator=(const OrvErrMsg&) = delete;

    const char* InterfaceName() override { return "IOrvError"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvErrMsg"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface*) override {}

    void setDelegate(IOrvError* error) override;
    void detach(IOrvError*) override {}
    void clear() override;
    const char* setText(const char* text) override;
    const char* format(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    std::ostream* getStream() override;
    const char* getErrorOf(IOrvInterface* object) override;
    const char* getText() override;

    bool isEmpty() const { return empty_; }
    // The number this object got from the process-wide count of error objects.
    std::uint32_t serial() const { return serial_; }

private:
    // What is written to the stream lands in the owner's text.
    class OrvErrTerminal : public std::streambuf {
    public:
        explicit OrvErrTerminal(OrvErrMsg& owner) : owner_(owner) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        OrvErrMsg& owner_;
    };

    const char* store(const char* text);
    void append(const char* text, std::size_t length);

    bool empty_ = true;
    std::string text_;
    std::uint32_t serial_;
    IOrvError* source_ = nullptr;
    IOrvError* delegate_ = nullptr;
    OrvErrTerminal terminal_{*this};
    std::ostream stream_{&terminal_};
};
