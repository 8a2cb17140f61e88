#pragma once
// The server interface of a list of text records that a component can show without a window of its own:
// the list keeps a current position, moves it on request and hands out the record there. The view
// ("TEXTLIST") draws the records from the current position down and scrolls by moving the list.

#include "core/KivServer.h"

#include <string>
#include <string_view>

class KivTextList : public KivServer {
public:
    explicit KivTextList(std::string_view name) : KivServer(name) {}

    // Grows whenever the content changes.
    virtual unsigned getAge() { return 0; }
    // The signed number of records actually moved; the position stays inside the list.
    virtual int move(int delta) {
        (void)delta;
        return 0;
    }
    // The record at the current position, or null past the end.
    virtual const char* getText() { return nullptr; }
    virtual int getRange(int& first, int& current, int& last) {
        first = current = last = 0;
        return 0;
    }
    virtual int seek(int index) { return index; }
    // Null on success, else what went wrong.
    virtual const char* command(const char* text) {
        (void)text;
        return "Not implemented";
    }
};

// A sample list of 100 records for trying the view; its age grows by one every 51 calls of getAge.
class KivTextListTest : public KivTextList {
public:
    static constexpr unsigned MAX_CNT = 100;

    explicit KivTextListTest(std::string_view name = "KivTextListTest") : KivTextList(name) {}
    ~KivTextListTest() { shutdown(); }

    unsigned getAge() override;
    int move(int delta) override;
    const char* getText() override;
    int getRange(int& first, int& current, int& last) override;
    int seek(int index) override;

    unsigned currentIndex() const { return index; }

private:
    unsigned age = 0;
    unsigned index = 0;
    std::string text;
};
