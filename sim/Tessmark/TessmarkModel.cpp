/*
 * Plays the library from a shared state: operations append their text to its call log under the
 * mutex, and those that can fail go through step, which also settles success and the text
 * LastError returns. Each object keeps its own prepared image, which LoadImageFile fills from the
 * shared file image, SetHwModel and SetOptionByte alter, and Program copies to the shared device
 * image. The queries answer from the prepared image or the device, depending on the last load or
 * read.
 */
#include "TessmarkModel.h"

#include <cstring>

namespace sim {

void TessmarkState::reset() {
    // The object count stays, since objects alive across a reset still decrement it when
    // destroyed.
    std::lock_guard lock(mutex);
    interfaceVersion = 110;
    version = 112;
    device = {};
    file = {};
    calls.clear();
    programmed = 0;
    failures.clear();
}

TessmarkModel::TessmarkModel(TessmarkState& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    ++state_.objects;
}

TessmarkModel::~TessmarkModel() {
    std::lock_guard lock(state_.mutex);
    --state_.objects;
}

int TessmarkModel::InterfaceVersion() {
    std::lock_guard lock(state_.mutex);
    return state_.interfaceVersion;
}

int TessmarkModel::Version() {
    std::lock_guard lock(state_.mutex);
    return state_.version;
}

void TessmarkModel::record(const std::string& call) {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back(call);
}

bool TessmarkModel::step(const std::string& call) {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back(call);
    // The key is the text before the first space: "Open x 1 0" looks up "Open", while "Program" is
    // used whole.
    auto failure = state_.failures.find(call.substr(0, call.find(' ')));
    if (failure == state_.failures.end()) {
        lastError_.clear();
        return true;
    }
    lastError_ = failure->second;
    return false;
}

TessmarkImage TessmarkModel::current() {
    if (loaded_)
        return prepared_;
    std::lock_guard lock(state_.mutex);
    return state_.device;
}

int TessmarkModel::Open(const char* deviceName, int mode, int further) {
    return step("Open " + std::string(deviceName ? deviceName : "") + " " + std::to_string(mode) + " " +
                std::to_string(further));
}

int TessmarkModel::LoadImageFile(const char* path) {
    if (!step("LoadImageFile " + std::string(path ? path : "")))
        return 0;
    // step has already released this non-recursive mutex, so locking again cannot deadlock.
    std::lock_guard lock(state_.mutex);
    prepared_ = state_.file;
    loaded_ = true;
    return 1;
}

int TessmarkModel::ReadImage() {
    // Cleared before the outcome is known, so even a failing read turns the queries back to the
    // device.
    loaded_ = false;
    return step("ReadImage");
}

int TessmarkModel::Program() {
    if (!step("Program"))
        return 0;
    std::lock_guard lock(state_.mutex);
    state_.device = prepared_;
    ++state_.programmed;
    return 1;
}

void TessmarkModel::LastError(char* buffer) {
    if (!buffer)
        return;
    // strncpy pads with zeros, so the buffer must hold 256 bytes even for a short reason.
    std::strncpy(buffer, lastError_.c_str(), 255);
    buffer[255] = '\0';
}

void TessmarkModel::SetOutput(void* stream) {
    record(stream ? "SetOutput stream" : "SetOutput none");
}

int TessmarkModel::SetHwModel(std::uint16_t model) {
    if (!step("SetHwModel " + std::to_string(model)))
        return 0;
    prepared_.model = model;
    return 1;
}

void TessmarkModel::SetOptionByte(std::uint8_t option) {
    record("SetOptionByte " + std::to_string(option));
    prepared_.option = option;
}

} // namespace sim
