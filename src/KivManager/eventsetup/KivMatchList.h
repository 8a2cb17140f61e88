#pragma once
// The list of match items the match dialog edits: single values, ranges and bit patterns, each including
// or excluding what it matches. In complex-event mode the items are the match entries of one Match
// object of the complex-events engine; in value-list mode they are two parallel text lists of the
// 80186 hardware-event setup. The dialog shows what this model holds and passes the user's acts on.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KivTrace/events/CevServMatch.h"
#include "core/BitPattern.h"
#include "core/KivGate.h"

class KivEval;

// What the dialog needs of the complex-events engine.
class KivMatchServer {
public:
    virtual ~KivMatchServer() = default;
    // Whether the object is a Match object, with its pattern width.
    virtual bool matchObject(std::int32_t index, int& patternWidth) = 0;
    virtual std::vector<CevServMatch> matches(std::int32_t index) = 0;
    virtual bool setMatches(std::int32_t index, const std::vector<CevServMatch>& entries) = 0;
    // The engine's own reading of a value: false with the error text.
    virtual bool parseValue(const std::string& text, std::uint32_t& value, std::string& error) = 0;
};

class KivMatchList {
public:
    enum Type { ValueRange = 0, PatternType = 1 };
    static constexpr const char* patternHigh = "pattern";
    static constexpr const char* patternCharacters = "10Xx ";

    // title, then either a server and an object (complex-event mode) or the text lists (value-list mode).
    KivMatchList();
    ~KivMatchList();

    std::string title;
    KivGate<KivEval> evalGate{"KivMatchDialog-kivEval"};
    KivMatchServer* server = nullptr;
    std::int32_t objectIndex = 0;
    std::vector<std::string> fromTexts;
    std::vector<std::string> toTexts;

    // The current item as its fields show it.
    std::string patternText;
    int typeIndex = ValueRange;
    int excludeIndex = 0;
    std::string fromText;
    std::string toText;
    BitPattern pattern;
    std::vector<CevServMatch> matchItems;

    // Which controls show and which take input.
    bool patternShown = false;
    bool typeShown = false;
    bool excludeShown = false;
    bool replaceShown = false;
    bool fromEnabled = true;
    bool toEnabled = true;
    bool patternEnabled = true;

    // Shows a failed validation: the text and its title.
    std::function<void(const std::string& title, const std::string& text)> message;

    // The dialog starts: items loaded, the controls that the mode offers shown.
    void start();
    bool complexMode() const { return server != nullptr; }
    bool offersPatterns() const { return complexMode() || (!title.empty() && title[0] == 'D'); }

    // The list's lines and its selected line (-1: none), as the last refresh left them.
    const std::vector<std::string>& lines() const { return lines_; }
    int selected() const { return selected_; }
    void select(int line) { selected_ = line; }
    void refresh();

    // Checks the current item; its numbers when they could be had.
    bool validate(std::uint32_t& from, std::uint32_t& to);
    void add();
    void replace();
    void clear();
    void clearAll();
    void showSelected();
    void typeChanged(int index);
    // A character typed into the pattern edit at the caret; the caret's new place.
    int patternCharacter(char c, int caret);
    // OK: complex-event mode writes the items back to the engine.
    void ok();

private:
    std::size_t itemCount() const { return complexMode() ? matchItems.size() : fromTexts.size(); }
    bool makeItem(CevServMatch& item);
    void fail(const std::string& caption, const std::string& text);

    std::vector<std::string> lines_;
    int selected_ = -1;
};
