#pragma once
// The command set "File I/O": brings a program into the target. LOAD converts linker output into a
// symbol database when needed, opens it and writes its image into memory address space by address
// space; VERIFY compares instead; LOAD HEX, LOAD SREC and LOAD BIN move raw code images, SAVE BIN writes
// memory to a raw file, RESTART sets the PC to the program's start:
//
//     LOAD prog.elf elf /VERIFY      VERIFY prog.kdb      LOAD HEX prog.hex /RESTART
//     LOAD BIN boot.bin 0x1000 L 0x400      SAVE BIN dump.bin 0x1000 TO 0x1FFF      RESTART
//
// The set parses no file itself: the symbol server, the converter runner, the program image and the
// file pump do, reached through the target's servers as a program load reaches them.

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivLoad/KivLoadServers.h"

class KivDataSrc;

class KivComParserFileIO : public KivComParser {
public:
    using Clock = std::int64_t (*)(); // milliseconds

    // The clock throttles the progress dots; tests hand in one of their own.
    explicit KivComParserFileIO(std::string_view name, Clock clock = &KivLoadWorker::steadyMilliseconds);
    ~KivComParserFileIO() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    void connectLinks(const KivCommandLinks& links) override;

    // Without one every conversion fails as a runner without a symbol cache does.
    void setConverter(const ObjectFileConverter& converter) { servers_.setConverter(converter); }
    // Not owned; without one every load may go on.
    void setFlash(IKivLoadFlash* flash) { servers_.setFlash(flash); }

    // What the progress of one transfer needs; the user word of loadProgress points at it. Lives in the
    // process only, so its stream and input are plain pointers.
    struct LoadProgress {
        KivCommandInput* input = nullptr;
        std::ostream* out = nullptr;
        std::uint32_t interrupted = 0;
        std::uint32_t dotCount = 0;
        std::uint32_t lastAddress = 0;
        std::uint32_t lastCount = 0;
        std::int64_t nextTime = 0;
        Clock clock = nullptr;
    };
    // 1 stops the transfer.
    static std::int32_t loadProgress(std::uint32_t address, std::uint32_t count, std::uintptr_t record);

    // A name holding '*' is a pattern to choose from; false when the user cancelled or no window can
    // ask. Other names are left alone.
    bool browseForFile(std::string& name, const std::string& defaultExtension);

    // The target's servers as the set reaches them.
    KivLoadServers& servers() { return servers_; }

private:
    struct Run;
    class FlashTerminal;
    enum class Source { program, hex, srec, bin };
    struct LoadFlags {
        bool code = true;
        bool verify = false;
        bool noRestart = true;
    };

    struct ProgramLoad;

    // LOAD and VERIFY of a program: its file found, converted when it is no symbol database, the
    // database opened, its code and lines passed to the target, and what came of it said.
    std::int32_t loadProgram(Run& run, bool verifyOnly, KivCommandParams& params);
    bool findProgram(Run& run, ProgramLoad& load);
    bool convertProgram(Run& run, ProgramLoad& load, KivCommandParams& params);
    bool openProgramSymbols(Run& run, ProgramLoad& load);
    bool passProgram(Run& run, const ProgramLoad& load);
    std::int32_t finishLoad(Run& run, const ProgramLoad& load);
    struct CodePass;
    std::int32_t codePasses(Run& run, bool code, bool verify, bool restart, const std::string& operation);
    bool codePass(Run& run, const CodePass& pass, bool code, bool verify);
    std::int32_t loadLines(Run& run);
    // The flags of a load pass: with verify the first piece is read back, but not in a load into flash.
    std::uint32_t loadFlags(bool verify);
    void reportPassFailure(Run& run, std::int32_t result, bool flashRefused, Source source);
    void printFlashLog(Run& run);

    // One code image written or compared between the first and last address, with the flash programmer
    // around the write and the memory layer told when restarting; the transfer result, its failure
    // reported.
    std::int32_t transferImage(Run& run, Source source, KivDataSrc* memory, std::uint32_t first,
                               std::uint32_t last, std::uint32_t offset, const LoadFlags& flags,
                               std::optional<std::uint32_t>& startAddress);
    std::int32_t loadImage(Run& run, Source image, KivCommandParams& params);
    std::int32_t loadBinary(Run& run, KivCommandParams& params);
    std::int32_t saveBinary(Run& run, KivCommandParams& params);
    std::int32_t restart(Run& run);

    bool imageFlags(Run& run, KivCommandParams& params, LoadFlags& flags);
    std::optional<CpuAddress> evaluateAddress(Run& run, const char* text);
    // The file name is there, and the first address and, from TO or L, the number of bytes (0 when
    // neither is given); false after a reported error.
    bool namedRange(Run& run, KivCommandParams& params, const char* name, const char* first,
                    CpuAddress& address, std::uint64_t& length);
    KivDataSrc* rangeSource(Run& run, const CpuAddress& address, std::optional<KivKey<KivDataSrc>>& key);
    // A relative name is taken from the folder of the shell that runs the command.
    static std::string resolve(Run& run, const std::string& name);

    KivLoadServers servers_;
    Clock clock_;
    std::mutex loadMutex_;
};
