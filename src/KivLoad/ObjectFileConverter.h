#pragma once
// Runs the object-file converter when the symbol cache holds no current database for an input list.
// The converter is the program "Filverto" beside the running program; it is started with an argument
// vector and waited for on the calling thread.
//
//     ObjectFileConverter converter(&cache);
//     std::string kdb, error;
//     if (!converter.run("prog.elf", kdb, error, false, "-nodebug"))
//         showError(error);
//     else
//         symbols.open(kdb);

#include <cstddef>
#include <string>
#include <vector>

class SymCache;

class ObjectFileConverter {
public:
    // cache may be null (no cache: every run fails); the converter is looked for in converterFolder,
    // by default the running program's own folder.
    explicit ObjectFileConverter(SymCache* cache, std::string converterFolder = {});

    // 1 when a current database is ready under kdbName, 0 with the reason in error. switches are split
    // into arguments as the program's own command line is, never by a shell.
    int run(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
            const std::string& switches);
    // The same with the switches already apart: each one becomes exactly one argument.
    int run(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
            const std::vector<std::string>& switches);

    // The warnings and errors the converter wrote for the last run (the lines of its output that begin
    // with "Warning" or hold "ERROR"). A database converted earlier in this process and found current
    // again brings the messages of its conversion: what was left out of it is still left out.
    const std::vector<std::string>& messages() const { return messages_; }
    static constexpr std::size_t keptMessages = 100;

private:
    // run's steps. The database name the cache gives the input list (false, with the error, when the
    // list does not parse or the cache fails); whether that database is current and reads, with the
    // messages of its conversion; the converter's argument vector; the cache's index after a conversion.
    bool nameDatabase(const std::string& inputList, int state, std::string& kdbName, std::string& error);
    bool takeCurrentDatabase(const std::string& kdbName);
    bool converterCommand(const std::string& inputList, const std::vector<std::string>& switches,
                          std::vector<std::string>& argv, std::string& error) const;
    int readConvertedIndex(const std::string& inputList, int exitCode, std::string& kdbName,
                           std::string& error);

    SymCache* cache_;
    std::string converterFolder_;
    std::vector<std::string> messages_;
};
