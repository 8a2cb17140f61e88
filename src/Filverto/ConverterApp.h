#pragma once
// The converter's run: the command line, the symbol cache, the bank definition file, the format
// selection, opening the input and creating the database; then the scan, sort and save.

#include "Filverto/BinaryFile.h"
#include "Filverto/ConsoleApp.h"
#include "Filverto/IntermediateText.h"
#include "Filverto/KivDbMk.h"
#include "KivFiles/ReplacingFile.h"
#include "KivFiles/SymCache.h"

#include <memory>
#include <optional>
#include <string>

class ConverterApp : public ConsoleApp {
public:
    ConverterApp();
    ~ConverterApp() override;

    bool run(int argc, char** argv) override;
    int process() override;
    void endRun(int exitCode) override;
    virtual bool parseOptions(int argc, char** argv);
    // Turns a format the converter does not read itself into OXF text; false when the run must end.
    virtual bool selectFormat() = 0;
    virtual bool scanObjectFile(BinaryFile& input, KivDbMk& database, int testLevel, int quietLevel) = 0;

    static const std::string& getProgramDir();
    // The cache folder of a run without -c: the debugger's, in the program folder when that is writable.
    static std::string defaultCacheDirectory();
    // The folder of a program file, without a trailing "Debug" or "Release" build folder.
    static std::string programDirOf(const std::string& programFolder);
    void printUsage() const;

    const std::string& inputList() const { return inputList_; }
    const std::string& outputName() const { return outputName_; }
    const std::string& formatKey() const { return formatKey_; }
    int dumpLevel() const { return dumpLevel_; }
    bool cacheActive() const { return cacheActive_; }

protected:
    // The database under construction, named after the input it is read from and the output it becomes.
    void createDatabase(const std::string& inputName);
    // True, with the message, when the output file named is one of the input list's files: a typo in
    // "-o" or an input named like its output must not cost the input.
    bool writesOverInput(const std::string& output) const;

    std::string sourceExtension_;
    std::string inputList_;
    std::string outputName_;
    int dumpLevel_ = 0;
    int statistics_ = 0;
    std::optional<std::string> cacheDirectory_;
    bool cacheGiven_ = false;  // a -c switch named the cache, or none
    bool outputGiven_ = false; // a -o switch named the database
    std::string formatKey_;
    std::string bankFileName_;
    std::unique_ptr<BinaryFile> input_;
    std::unique_ptr<KivDbMk> database_;
    const char* programName_ = "";
    std::string usageName_;
    SymCache symCache_;
    bool cacheActive_ = false;
    std::string cacheKey_; // the input list of the cache entry
    // The inputs as they were before anything read them: the entry takes these once the database made
    // from them is in place, so a file changed while the run read it is converted again.
    SymCacheStamp inputStamp_;
    // The OXF text a scanner library wrote, under its temporary name until the database made from it
    // is known to hold something: a conversion that found nothing must not replace a good earlier text.
    std::unique_ptr<IntermediateText> pendingText_;
    // That text once it took its name, until the text it replaced is removed.
    std::unique_ptr<IntermediateText> keptText_;

private:
    // The steps of a run, in its order.
    int splitExtraOptions(int argc, char** argv);
    void readQuietLevel(int switches, char** argv);
    void printBanner() const;
    void nameOutputByCache();
    bool outputFileUsable() const;
    bool formatReadHere() const;
    void openInput();

    bool parseSwitches(int argc, char** argv, bool quiet);
    // Each switch letter's reader; false ends the reading with the usage.
    struct SwitchText;
    using SwitchReader = bool (ConverterApp::*)(SwitchText& text);
    static SwitchReader switchReader(char letter);
    bool helpSwitch(SwitchText& text);
    bool bankSwitch(SwitchText& text);
    bool cacheSwitch(SwitchText& text);
    bool dumpSwitch(SwitchText& text);
    bool extensionSwitch(SwitchText& text);
    bool formatSwitch(SwitchText& text);
    bool outputSwitch(SwitchText& text);
    bool quietSwitch(SwitchText& text);
    bool statisticsSwitch(SwitchText& text);
    bool testSwitch(SwitchText& text);
    bool compilerSwitch(SwitchText& text);
    bool readBankFile();
    // False, with the message, when a file of the input list is empty: there is nothing to convert.
    bool inputsHoldData() const;
    // False, with the message, when the folder the database would be written into is none.
    bool outputFolderExists(const std::string& output) const;
    void resetOptions();
    // Gives the pending OXF text its final name; false, with the message, when that fails.
    bool keepConvertedText();
    // Says why the cache's index could not be locked, read or written, if it could not; true then.
    bool reportCacheError();
    // Whether the file is one of the input list's as given.
    bool namesAnInput(const std::string& fileName) const;
    // The bytes of the files of the input list as given.
    std::uint64_t inputBytes() const;
    // Whether the database holds anything a debugger could use: symbols, lines or code.
    bool holdsSomething() const;
    // True, with the reason, when it does not.
    bool holdsNothing() const;

    std::string givenInput_; // the input list as given, before a conversion replaced it with its OXF text
    std::string reportedCacheError_;
};
