#pragma once
// The vio command: the sub-commands that choose the style, route console input and output, run the
// Ethernet relay and its log, and show status and counters.

#include <optional>
#include <string>

class IOrvInterface;
class OrvVio;

// Where a command's texts go: an object's "ostream" when it offers one, else the object itself when it
// is a terminal; nothing without an object.
class VioOutput {
public:
    explicit VioOutput(IOrvInterface* object);
    void write(const std::string& text);

private:
    class IOrvTextOutput* stream_ = nullptr;
    class IOrvTerminal* terminal_ = nullptr;
};

// Matches a command line against a sub-command's words (second may be null). With rest wanted, the
// rest of the line follows its escapes and quotes; a line whose quotes do not balance matches nothing.
bool matchSubcommand(const char* second, const char* line, const char* first, std::string* rest);

// The rest of a line from `text` on, with escapes resolved and quotes dropped; empty when the quotes
// do not balance.
std::optional<std::string> unescapeRest(const char* text);

class VioCommand {
public:
    VioCommand(OrvVio& vio, VioOutput& out) : vio_(vio), out_(out) {}
    const char* execute(const char* command);

private:
    // The sub-commands in the order they are tried, each with its handler: null when done, else the
    // failure's text.
    struct Subcommand;
    static const Subcommand subcommands[];
    const char* closeAll(const char* text, const std::string& rest);
    const char* helpCommand(const char* text, const std::string& rest);
    const char* showCommand(const char* text, const std::string& rest);
    const char* enableCommand(const char* text, const std::string& rest);
    const char* disableCommand(const char* text, const std::string& rest);
    const char* statusCommand(const char* text, const std::string& rest);
    const char* commandLine(const char* text, const std::string& rest);
    const char* option(const char* text, const std::string& rest);
    const char* inputNoneOrWindow(const char* text, const std::string& rest);
    const char* addInput(const char* text, const std::string& rest);
    const char* inputFromFile(const char* text, const std::string& rest);
    const char* outputNoneOrWindow(const char* text, const std::string& rest);
    const char* outputToFile(const char* text, const std::string& rest);
    const char* nothing(const char* text, const std::string& rest);
    const char* ethNoneCommand(const char* text, const std::string& rest);
    const char* ethLogCommand(const char* text, const std::string& rest);
    const char* ethServerCommand(const char* text, const std::string& rest);
    const char* clearStat(const char* text, const std::string& rest);
    const char* statCommand(const char* text, const std::string& rest);

    const char* enable(const std::string& rest);
    void disable();
    void status(bool full);
    void stat();
    void help();
    const char* ethServer(const std::string& rest);
    const char* ethNone();
    const char* ethLog(const std::string& rest);
    void showLog();
    // Under the log lock; "" after saying why the file cannot be opened.
    const char* openLogFile(const std::string& name, bool append);
    const char* waitForDrop();

    OrvVio& vio_;
    VioOutput& out_;
};
