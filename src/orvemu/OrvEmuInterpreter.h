#pragma once
// Executes text statements that call emulator functions by name with named arguments, in the format of
// the call log, so that a call log can be replayed: call lines are statements, result lines ("~...")
// are skipped and time lines (";...") are comments. It also lists the functions with their parameters
// and keeps aliases (named argument presets).
//
//     MemRead space=0 accessSize=1 addr=0x100 len=4
//     MemRead addr=0x200                 ; the other arguments keep their values
//     ALIAS rd MemRead space=0 accessSize=1 len=2
//     rd addr=0x300
//     ? MemRead                          ; MemRead(WORD space, BYTE accessSize, ...)
//
// The owner's by-name call runs the function, which fetches each parameter through the getters here.
// A failure stops the statement and goes to the error reporter; nothing is called half made.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/TxtScan.h"

class OrvEmuInterpreter;

// What the interpreter needs of its owner: the functions by name.
class OrvEmuInterpreterOwner {
public:
    // Runs the named function (exact letter case); 1 when there is none or the module has none.
    virtual std::uint32_t callByName(const std::string& name, OrvEmuInterpreter& interpreter) = 0;
    // The names, in the order they are listed.
    virtual std::vector<std::string> functionNames() const = 0;

protected:
    ~OrvEmuInterpreterOwner() = default;
};

class OrvEmuInterpreter {
public:
    static constexpr std::size_t maxFunctionName = 256;
    static constexpr std::size_t maxAliasName = 80;
    static constexpr std::size_t maxAliasText = 1024;
    // The most elements a function's output buffers of one width may take together.
    static constexpr std::size_t maxOutputElements = std::size_t{1} << 24;

    // The next line, false at the end of the input.
    using LineSource = std::function<bool(std::string& line)>;
    using Output = std::function<void(const std::string& text)>;
    using ErrorReporter = std::function<void(int line, int column, const std::string& message)>;

    OrvEmuInterpreter();
    ~OrvEmuInterpreter();

    void setOwner(OrvEmuInterpreterOwner* owner) { owner_ = owner; }
    void setLineSource(LineSource source) { source_ = std::move(source); }
    void setOutput(Output output) { output_ = std::move(output); }
    void setErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

    // Executes the statements of the next line and its continuations; false at the end of the input.
    bool run();

    // --- For the owner's functions -------------------------------------------------------------------------
    void beginFunction(const char* name);
    void endFunction();
    // False while listing: then the getters only describe their parameter and the module is not called.
    bool isExecuting() const { return !listing_; }
    std::uint8_t byteArg(const char* name);
    std::uint16_t wordArg(const char* name);
    std::uint32_t dwordArg(const char* name);
    std::uint32_t addressArg(const char* name);
    const char* textArg(const char* name);
    // Interface and window pointers: logged values are accepted but never passed on, since a pointer from
    // a text would point anywhere; the function gets null.
    void* pointerArg(const char* name);
    // Exactly count numbers, packed to the element width.
    const std::uint8_t* byteArrayArg(const char* name, std::uint32_t count);
    const std::uint16_t* wordArrayArg(const char* name, std::uint32_t count);
    const std::uint32_t* dwordArrayArg(const char* name, std::uint32_t count);
    // Output buffers: an index into the output area of their width, read with bytes(), words(), dwords()
    // once every buffer of the function is reserved.
    std::int32_t reserveBytes(const char* name, std::uint32_t count);
    std::int32_t reserveWords(const char* name, std::uint32_t count);
    std::int32_t reserveDwords(const char* name, std::uint32_t count);
    std::uint8_t* bytes(std::int32_t index);
    std::uint16_t* words(std::int32_t index);
    std::uint32_t* dwords(std::int32_t index);
    // An output text of the given size.
    char* textOut(const char* name, std::size_t size);

private:
    enum Class { Head, Result, AliasKeyword, Equals, Name, Number, Decimal, Text, Query, End, Continue };

    struct Argument {
        bool texts = false;
        std::vector<std::uint64_t> numbers;
        std::vector<std::string> strings;
        std::vector<std::uint8_t> packed; // the numbers at an array getter's width
        bool named = false;               // named in the current statement
    };
    struct Alias {
        std::string name, text;
        bool deleted = false;
    };
    template <class T> struct OutputArea {
        std::mutex lock;
        std::vector<T> elements;
    };

    [[noreturn]] void fail(const std::string& message);
    // The next line from the source into line_, counted.
    bool fetch();
    Class next();
    Class classify();
    void statement();
    void skipResult();
    void call(const std::string& name);
    void parseArguments(bool reset);
    void aliasStatement();
    void list(const std::string& name);
    void describe(const char* type, const char* name);
    Argument& given(const char* name);
    std::uint64_t single(const char* name, const char* notNumber);
    template <class T>
    const T* arrayArg(const char* name, std::uint32_t count, std::uint64_t limit, const char* notNumber,
                      const char* rangeFormat);
    template <class T>
    std::int32_t reserve(OutputArea<T>& area, const char* type, const char* name, std::uint32_t count);
    Alias* findAlias(const std::string& name);
    bool isBoundary(Class c) const {
        return c == Query || c == End || c == Head || c == Result || c == AliasKeyword;
    }

    OrvEmuInterpreterOwner* owner_ = nullptr;
    LineSource source_;
    Output output_;
    ErrorReporter reporter_;

    TxtScan scanner_;
    std::string line_;
    int lineNumber_ = 0;
    bool continued_ = false;
    bool firstOfLine_ = true;
    bool inAlias_ = false;
    Class class_ = End;
    // The statement's scanner while an alias text is being read.
    std::string savedLine_;
    TxtScan::Position savedPosition_{};
    bool savedContinued_ = false;

    bool listing_ = false;
    int listed_ = 0;
    bool firstParameter_ = true;
    std::string listingLine_;
    std::string function_;
    std::map<std::string, Argument> arguments_;
    std::vector<std::unique_ptr<char[]>> textBuffers_;
    OutputArea<std::uint8_t> bytes_;
    OutputArea<std::uint16_t> words_;
    OutputArea<std::uint32_t> dwords_;
    std::vector<Alias> aliases_;
};
