#include "LegacyUnit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

std::string hex(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

} // namespace

LegacyUnit::LegacyUnit(const char* linkName, int version) : FramedPeer(linkName) {
    setVersion(version);
    setRawHandler([this](const std::vector<unsigned char>& bytes) { return take(bytes); });
}

void LegacyUnit::setBootLoader(bool inLoader, const std::string& id) {
    inLoader_ = inLoader;
    loaderId_ = id;
}

LegacyLoader& LegacyUnit::enableLoader() {
    loaderOn_ = true;
    return loader_;
}

LegacyTestFirmware& LegacyUnit::enableTestFirmware() {
    testFirmwareOn_ = true;
    return testFirmware_;
}

void LegacyUnit::takeParallel(const std::uint8_t* bytes, std::size_t count) {
    if (testFirmwareOn_)
        injectRaw(testFirmware_.takeParallel(bytes, count));
}

int LegacyUnit::rx(int size, unsigned char* buffer) {
    if (!cablePath_.empty()) {
        std::ifstream cable(cablePath_, std::ios::binary);
        cable.seekg(cableRead_);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(cable),
                                      std::istreambuf_iterator<char>()};
        cableRead_ += long(bytes.size());
        takeParallel(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return FramedPeer::rx(size, buffer);
}

std::string LegacyUnit::parameter(const char* name) {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    return ParamGetValue(name, buffer) ? std::string(buffer) : std::string();
}

int LegacyUnit::Reset() {
    line_.clear();
    return FramedPeer::Reset();
}

int LegacyUnit::ParamSet(const char* name, const char* value) {
    if (name && value && std::string(name) == "baud")
        baud_ = value;
    return FramedPeer::ParamSet(name, value);
}

std::vector<unsigned char> LegacyUnit::take(const std::vector<unsigned char>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    sent_ += text;
    if (loaderOn_)
        return loader_.take(bytes.data(), bytes.size());
    if (testFirmwareOn_)
        return testFirmware_.take(bytes.data(), bytes.size());
    if (text.find("BAUD") != std::string::npos)
        speedAtSwitch_ = baud_;
    std::string answer;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line_.empty() && line_[0] == '?')
                answer += answerRecord(line_);
            line_.clear();
            continue;
        }
        line_ += c;
        if (inLoader_ && line_ == "boot")
            answer += "*** LOADER\r\n";
        if (inLoader_ && line_ == "info")
            answer += loaderId_;
    }
    return std::vector<unsigned char>(answer.begin(), answer.end());
}

std::string LegacyUnit::answerRecord(const std::string& request) const {
    if (fault_ == Fault::Silent || inLoader_)
        return {};
    std::vector<unsigned> data;
    for (std::size_t i = 3; i + 1 < request.size(); i += 2)
        data.push_back(static_cast<unsigned>(std::strtoul(request.substr(i, 2).c_str(), nullptr, 16)));
    if (!data.empty())
        data.pop_back(); // the checksum
    std::string answer;
    if (data.size() >= 2 && data[0] == 0xCD && data[1] == 0x03)
        answer = versionText_;
    else if (data.size() >= 4 && data[0] == 0x0F && data[1] == 0x03)
        for (std::size_t i = 4; i < data.size(); ++i)
            answer += static_cast<char>(data[i]);
    else
        return "-0000";
    unsigned sum = 0;
    std::string text = "+" + hex(static_cast<unsigned>(answer.size()));
    for (unsigned char c : answer) {
        text += hex(c);
        sum += c;
    }
    text += hex(fault_ == Fault::BadChecksum ? sum + 1 : sum);
    if (fault_ == Fault::NotHex)
        text[3] = 'G';
    return text;
}

} // namespace sim
