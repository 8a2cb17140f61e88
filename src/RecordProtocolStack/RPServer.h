#pragma once
// The base of every layer of the record-protocol stack: a named server with a gate to the layer below
// and a gate to a log stream, an error flag, and an error text that is stored at or read from any depth
// of the chain. Operations a layer does not handle go to the layer below, or answer a default without
// one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "core/KivGate.h"
#include "core/KivOStream.h"
#include "core/KivServer.h"

class RPServer : public KivServer {
public:
    static constexpr std::size_t errorTextSize = 128;

    explicit RPServer(std::string_view name);
    ~RPServer();

    // Stores "<message> (<base name of file>#<line>)", or "<message> (errcode=<code>)" without a file, at
    // the bottom layer.
    virtual void error(const char* message, const char* file, int lineOrCode);
    // Depth 0 stores here; a positive depth goes that many layers down, a negative one to the bottom.
    virtual void setErrorText(const char* text, int depth);
    virtual void printStats(std::ostream& out);
    // Request forms that no layer of this system serves.
    virtual int request(const std::uint8_t* record, int length, int flags) = 0;
    virtual int receive(std::uint8_t* buffer, int capacity, int flags) = 0;
    virtual int write(const std::uint8_t* record, int length) = 0;
    // 1, or 0 when the layer below failed its reset.
    virtual int reset();
    virtual void setErrorFlag();
    virtual int setPort(const char* port, const char* speedOrAddress);
    virtual std::string getPort();
    virtual std::string getBaudOrAddress();
    // Copies the text of the layer that depth selects; the buffer is always terminated within size.
    // Depth -1 takes the first layer from here down that has a text.
    virtual void getErrorText(char* buffer, std::size_t size, int depth);
    virtual int lowerQuery();
    virtual void lowerNotify(int value);
    virtual int lowerSetFirst(int value);
    virtual int lowerSetSecond(int value);

    void setLowerLayer(RPServer* layer);
    bool failed() const { return (flags_.load() & 1u) != 0; }
    // The owner may point the layer's log at a stream of its choosing.
    KivGate<KivOStream>& logGate() { return logGate_; }

protected:
    bool logConnected() const { return logGate_.connectedServer() != nullptr; }
    // Writes the text to the log stream, when one is connected, with a single write.
    void logText(std::string_view text);

private:
    KivGate<RPServer> lowerLayer_;
    KivGate<KivOStream> logGate_;
    bool lowerLayerSet_ = false;
    std::atomic<std::uint32_t> flags_{0};
    mutable std::mutex textMutex_;
    char errorText_[errorTextSize] = {};
};
