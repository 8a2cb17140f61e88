#include "TessmarkModel.h"

#include <cstring>

namespace sim {

bool TessmarkModel::step(const std::string& call) {
    calls.push_back(call);
    auto failure = failures.find(call.substr(0, call.find(' ')));
    if (failure == failures.end()) {
        lastError_.clear();
        return true;
    }
    lastError_ = failure->second;
    return false;
}

int TessmarkModel::Open(const char* deviceName, int mode, int further) {
    return step("Open " + std::string(deviceName ? deviceName : "") + " " + std::to_string(mode) + " " +
                std::to_string(further));
}

int TessmarkModel::LoadImageFile(const char* path) {
    if (!step("LoadImageFile " + std::string(path ? path : "")))
        return 0;
    prepared = file;
    loaded_ = true;
    return 1;
}

int TessmarkModel::ReadImage() {
    loaded_ = false;
    return step("ReadImage");
}

int TessmarkModel::Program() {
    if (!step("Program"))
        return 0;
    device = prepared;
    ++programmed;
    return 1;
}

void TessmarkModel::LastError(char* buffer) {
    if (!buffer)
        return;
    std::strncpy(buffer, lastError_.c_str(), 255);
    buffer[255] = '\0';
}

void TessmarkModel::SetOutput(void* stream) {
    calls.push_back(stream ? "SetOutput stream" : "SetOutput none");
}

int TessmarkModel::SetHwModel(std::uint16_t model) {
    if (!step("SetHwModel " + std::to_string(model)))
        return 0;
    prepared.model = model;
    return 1;
}

void TessmarkModel::SetOptionByte(std::uint8_t option) {
    calls.push_back("SetOptionByte " + std::to_string(option));
    prepared.option = option;
}

} // namespace sim
