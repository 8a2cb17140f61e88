#pragma once
// The command set "Complex Events Setup control": EVT lines become script lines of the target's
// complex-events engine; an 80186 target has no such engine, so its four commands (save, load,
// activate, clear) go to the main thread, which applies them to the target's hardware-event setup.
//
//     EVT trig1 = a b c        EVT m1 INCLUDE 0x10 TO 0x20        EVT SAVE setup

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "interfaces/CevServ.h"

class KivComParserHSetup : public KivComParser {
public:
    // family "WEX186" compiles the 80186 table, any other (or none) the full one.
    explicit KivComParserHSetup(std::string_view name, const char* family = nullptr);
    ~KivComParserHSetup() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;

protected:
    // The module target's complex-events engine; none for other targets, or without an events
    // description.
    virtual CevServ* eventsEngine(KivTarget& target);

private:
    struct EngineLine;

    // A target without an engine: the 80186 requests go to its hardware-event setup, the rest fail.
    std::int32_t withoutEngine(KivTarget& target, const std::string& word, const std::string& file,
                               std::ostream& out);
    // The script line of the command; false for a tag no command makes a line of.
    static bool makeEngineLine(EngineLine& command);
    static void listLine(EngineLine& command);
    static void describeLine(EngineLine& command);
    static void wordLine(EngineLine& command);
    static void deleteLine(EngineLine& command);
    static void checkLine(EngineLine& command);
    static void saveLine(EngineLine& command);
    static void loadLine(EngineLine& command);
    static void setLine(EngineLine& command);
    static void matchClearLine(EngineLine& command);
    static void matchValueLine(EngineLine& command);
    static void matchPatternLine(EngineLine& command);
    std::int32_t requestSetup(KivTarget& target, const std::string& tag, const std::string& file,
                              std::ostream& out);
    // The "=" form of a match object: "m1 = 0x10 to 0x20", "m1 = pattern x1x0"; false for word shapes
    // no match line has.
    static bool matchLine(const std::string& match, KivCommandParams& params, std::string& line);
};
