#pragma once
// Turns the source names the compiler recorded into files on this machine and serves their lines.
// A file is searched for along the user's source path when it is first asked for, and the outcome is
// kept until the symbols or the source path change.
//
//     KivSymSourceServer sources("T1.KivSymSourceServer");
//     sources.symbolGate().connect(&symbols);
//     sources.setSourcePath("/home/me/proj;!/home/me/libs");
//     std::string text;
//     if (sources.getLineText(file, 41, text, &attributes))
//         show(text, attributes);
//
// Queries may come from any thread. The table and its files are guarded by one lock of the server, so
// a rebuild after a symbol reload never frees a file another query is reading; that is also why lines
// and paths are handed out as copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivLo/KivState.h"
#include "KivSym/KivSymBase.h"
#include "SourceFile/SourceFile.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

class KivSymSourceServer : public KivServer {
public:
    // Turns a composed candidate (backslashes or slashes, any case) into the path to open, or nothing.
    using Resolver = std::function<std::optional<std::string>(const std::string& candidate)>;

    explicit KivSymSourceServer(std::string_view name);
    ~KivSymSourceServer();

    KivGate<KivSymBase>& symbolGate() { return symbolGate_; }
    KivGate<KivState>& stateGate() { return stateGate_; }
    // Where the search messages go (the target's system log); none drops them.
    using SysLog = std::function<void(std::string_view text)>;
    void setSysLog(SysLog sysLog);
    void setResolver(Resolver resolver);

    std::uint32_t getAge();
    std::string getSourcePath();
    // Null counts as empty; an unchanged path changes nothing.
    void setSourcePath(const char* path);
    void addSourcePath(const char* element);

    // -1 when no symbol server is reachable.
    int getFileCount();
    // False when there is no symbol server, no such file, the file was not found or has no such line.
    bool getLineText(int file, int line, std::string& text, std::vector<std::uint8_t>* attributes);
    int getLineCount(int file);
    // 0 unknown (no such file or no symbol server), 1 searched and not found, 2 found; a stale entry is
    // looked up again first.
    int getFileState(int file);
    // The opened path when found, the recorded name when not.
    std::optional<std::string> getFilePath(int file);
    // 1 with the source file, 0-based line and start address of the line at or before address; else 0.
    int findSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                   std::uint32_t* lineAddress);
    int findFile(const char* path) const;

private:
    enum State : std::uint32_t { NotLookedUp = 0, NotFound = 1, Found = 2 };
    struct Entry {
        std::uint32_t state = NotLookedUp;
        std::string name;
        std::uint32_t age = 0;
        SourceFile file;
    };
    struct Element {
        std::string directory;
        bool recursive = false;
    };

    bool refresh(KivSymBase* symbols);
    // The entry, looked up when it is not current; null when the number is out of range.
    Entry* current(KivSymBase* symbols, int file);
    void lookup(KivSymBase* symbols, Entry& entry, int file);
    bool tryOpen(Entry& entry, const std::string& candidate);
    std::optional<std::vector<Element>> elements() const;
    bool autoPathMap(Entry& entry, const std::string& recorded);
    bool buildFolder(Entry& entry, const std::string& base, const std::string& extension);
    void renewGeneration();
    void log(const std::string& text);

    KivGate<KivSymBase> symbolGate_;
    KivGate<KivState> stateGate_;
    std::mutex lock_;
    SysLog sysLog_;
    Resolver resolver_;
    KivSymBase* symbols_ = nullptr;
    std::uint32_t generation_ = 0;
    std::uint32_t symbolAge_ = 0;
    std::string sourcePath_;
    std::vector<std::unique_ptr<Entry>> files_;
    std::string mappedFrom_;
    std::string mappedTo_;
};
