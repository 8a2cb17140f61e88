#pragma once
// A GUI manager stand-in for target code: records every request instead of reaching windows, and
// connects the program-wide gate to itself for its lifetime.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KivLo/KivGuiRequests.h"
#include "core/KivGateManager.h"

class RecordingGuiRequests : public KivGuiRequests {
public:
    struct Request {
        int code; // 10 refresh, 1 open, 16 show address (argument), 18 reconfigure, 20 state change, 23
                  // message (mask: wParam), 24 message box, 21 hardware-event setup
        std::string text;
        std::uint32_t mask;
        std::intptr_t argument = 0;
        bool operator==(const Request&) const = default;
    };

    RecordingGuiRequests() : KivGuiRequests("KivGuiRequests") {
        KivGateManager::setLocking(true);
        kivGuiRequestsGate.connect(this);
    }
    ~RecordingGuiRequests() {
        kivGuiRequestsGate.disconnect();
        shutdown();
        KivGateManager::setLocking(false);
    }

    void refreshWindows(const std::string& pattern, std::uint32_t mask) override { add({10, pattern, mask}); }
    void openNamed(const std::string& name) override { add({1, name, 0}); }
    void sendGuiRequest16(const std::string& pattern, std::uint32_t value, std::uint32_t address) override {
        add({16, pattern, value, static_cast<std::intptr_t>(address)});
    }
    void sendGuiRequest18(const std::string& pattern) override { add({18, pattern, 0}); }
    void postGuiRequest20(std::uint32_t mask) override { add({20, "", mask}); }
    void sendGuiRequest23(unsigned, std::uintptr_t wParam, std::intptr_t lParam,
                          const std::string& pattern) override {
        if (onRequest23)
            onRequest23(lParam);
        add({23, pattern, std::uint32_t(wParam), lParam});
    }
    int sendGuiRequest21(const std::string& target, const std::string& text,
                         std::string* error = nullptr) override {
        add({21, target + "|" + text, 0});
        if (error != nullptr)
            *error = request21Refusal;
        return request21Refusal.empty() ? 1 : -1;
    }
    // What the setup answers request 21 with; empty: done.
    std::string request21Refusal;
    // Sees request 23's argument while the sender's data behind it still lives.
    std::function<void(std::intptr_t)> onRequest23;
    void postGuiRequest24(const std::string& caption, const std::string& text,
                          const std::string& buttons) override {
        add({24, caption + "|" + text + "|" + buttons, 0});
    }

    std::vector<Request> take() {
        std::lock_guard lock(mutex_);
        return std::move(requests_);
    }
    std::vector<Request> ofCode(int code) {
        std::lock_guard lock(mutex_);
        std::vector<Request> found;
        for (const Request& r : requests_)
            if (r.code == code)
                found.push_back(r);
        return found;
    }

private:
    void add(Request request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }

    std::mutex mutex_;
    std::vector<Request> requests_;
};
