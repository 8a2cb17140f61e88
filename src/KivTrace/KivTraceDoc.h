#pragma once
// The trace window's document: the gate to the window's own cursor and the objects made for the window
// alone (its cursor and sample cache), which go with it.

#include <memory>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

class KivTraceDoc {
public:
    explicit KivTraceDoc(std::string title) : title_(std::move(title)) {}
    ~KivTraceDoc() {
        cursorGate.disconnect();
        // Users go before what they read: the cursor was added after its cache.
        while (!slaves_.empty())
            slaves_.pop_back();
    }

    const std::string& title() const { return title_; }
    void own(std::unique_ptr<KivServer> slave) { slaves_.push_back(std::move(slave)); }

    KivGate<KivTraceCursor> cursorGate{"KivTraceDoc-kivTraceCursor"};

private:
    std::string title_;
    std::vector<std::unique_ptr<KivServer>> slaves_;
};
