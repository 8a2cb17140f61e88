#pragma once
// The trace window's document: the gate to the window's own cursor and the objects made for the window
// alone (its cursor and sample cache), which go with it.

#include <memory>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor.h"
#include "core/KivGate.h"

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
    // Servers are deleted through their concrete type, which the shared owner remembers.
    template <class T> T* own(std::unique_ptr<T> slave) {
        T* raw = slave.get();
        slaves_.push_back(std::shared_ptr<void>(std::move(slave)));
        return raw;
    }

    KivTraceCursorGate cursorGate{"KivTraceDoc-kivTraceCursor"};

private:
    std::string title_;
    std::vector<std::shared_ptr<void>> slaves_;
};
