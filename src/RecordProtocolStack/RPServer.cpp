/*
 * Passes calls down a chain of protocol layers and keeps an error text, an error flag and a log
 * connection in each. A call meant for the layer below first takes a KivKey on lowerLayer_; when
 * the key yields no server, this layer is the bottom and answers itself or with a default. Error
 * texts normally go to the bottom layer, where textMutex_ guards them, while the error flag stays
 * with the layer that set it.
 */
#include "RecordProtocolStack/RPServer.h"

#include <cstdio>
#include <cstring>

#include "core/KivframeDebug.h"

namespace {

// The file's base name as errors show it: without the last extension and any folder, where the '.',
// '\' or '/' that would cut is not the first character.
std::string baseNameOf(std::string name) {
    // The extension goes first, then the folders: "src/net/Link.cpp" becomes "src/net/Link", then
    // "Link".
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    for (char separator : {'\\', '/'}) {
        std::size_t last = name.rfind(separator);
        if (last != std::string::npos && last != 0)
            name.erase(0, last + 1);
    }
    return name;
}

} // namespace

RPServer::RPServer(std::string_view name)
    : KivServer(name), lowerLayer_(this->name() + "-lowerLayer"), logGate_(this->name() + "-logStream") {
    setErrorText("", -1);
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> comm{programLog->commGate()})
            logGate_.connect(comm.get());
}

RPServer::~RPServer() {
    // Logged before the gates are disconnected, since logText writes nothing without a stream.
    logText(name() + ": shutdown - destroyed\n");
    logGate_.disconnect();
    lowerLayer_.disconnect();
}

void RPServer::error(const char* message, const char* file, int lineOrCode) {
    // Four times the stored size; setErrorText later cuts the text to 127 characters.
    char text[errorTextSize * 4];
    if (file != nullptr)
        std::snprintf(text, sizeof text, "%s (%s#%d)", message, baseNameOf(file).c_str(), lineOrCode);
    else
        std::snprintf(text, sizeof text, "%s (errcode=%d)", message, lineOrCode);
    setErrorText(text, -1);
}

void RPServer::setErrorText(const char* text, int depth) {
    if (depth != 0)
        if (KivKey<RPServer> lower{lowerLayer_}) {
            // A positive depth counts down and a negative one is handed on unchanged. When the
            // chain ends early the last layer stores: depth 2 above a single lower layer arrives
            // there as 1 and stays.
            lower->setErrorText(text, depth > 0 ? depth - 1 : depth);
            return;
        }
    std::lock_guard lock(textMutex_);
    std::strncpy(errorText_, text != nullptr ? text : "", errorTextSize - 1);
    errorText_[errorTextSize - 1] = '\0';
}

void RPServer::getErrorText(char* buffer, std::size_t size, int depth) {
    if (buffer == nullptr || size == 0)
        return;
    if (depth != 0)
        if (KivKey<RPServer> lower{lowerLayer_}) {
            if (depth > 0) {
                lower->getErrorText(buffer, size, depth - 1);
                return;
            }
            if (depth != -1) {
                lower->getErrorText(buffer, size, depth);
                return;
            }
            std::lock_guard lock(textMutex_);
            // For depth -1 an own text ends the search and an empty one passes it on. The lock is
            // released at the end of this block, before the same mutex is taken again below.
            if (errorText_[0] == '\0') {
                lower->getErrorText(buffer, size, -1);
                return;
            }
        }
    std::lock_guard lock(textMutex_);
    std::strncpy(buffer, errorText_, size - 1);
    buffer[size - 1] = '\0';
}

void RPServer::printStats(std::ostream& out) {
    out << name() << ": stats not available (base class function called)\n";
}

int RPServer::reset() {
    // The layers below reset first; when one fails, this layer keeps its error flag and text.
    if (KivKey<RPServer> lower{lowerLayer_})
        if (lower->reset() < 1)
            return 0;
    flags_.fetch_and(~1u);
    setErrorText("", -1);
    return 1;
}

void RPServer::setErrorFlag() {
    flags_.fetch_or(1u);
}

int RPServer::setPort(const char* port, const char* speedOrAddress) {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->setPort(port, speedOrAddress) : -1;
}

std::string RPServer::getPort() {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->getPort() : std::string();
}

std::string RPServer::getBaudOrAddress() {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->getBaudOrAddress() : std::string();
}

// Each layer hands the query on, so without an override the bottom answers 0.
int RPServer::lowerQuery() {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->lowerQuery() : 0;
}

void RPServer::lowerNotify(int value) {
    if (KivKey<RPServer> lower{lowerLayer_})
        lower->lowerNotify(value);
}

int RPServer::lowerSetFirst(int value) {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->lowerSetFirst(value) : -1;
}

int RPServer::lowerSetSecond(int value) {
    KivKey<RPServer> lower{lowerLayer_};
    return lower ? lower->lowerSetSecond(value) : -1;
}

void RPServer::setLowerLayer(RPServer* layer) {
    lowerLayer_.disconnect();
    lowerLayer_.connect(layer);
    lowerLayerSet_ = true;
    logText(name() + ": setLowerLayer(" + (layer != nullptr ? layer->name() : std::string()) + ")\n");
}

void RPServer::logText(std::string_view text) {
    if (KivKey<KivOStream> log{logGate_}) {
        log->write(text.data(), static_cast<std::streamsize>(text.size()));
        log->flush();
    }
}
