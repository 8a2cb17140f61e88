#pragma once
// The memory window without its window: one screen of an address space read with its attribute words,
// laid out as lines of address, elements and (in split view) characters, each character with a colour
// code; the caret, typing over values and writing them back; the stack view that follows a stack
// pointer. The window (KivMemory2View) hands it the size of its client area in character cells, shows
// its lines and forwards keys, clicks and commands; everything else happens here, on the GUI thread.
//
//     KivMemoryModel model;
//     model.addrUnivGate.connect(&universe);
//     model.setClientCells(80, 16);
//     model.recalcLayout(false);      // the lines of the first screen

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivFormat/KivFormat.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/KivMemorySettings.h"
#include "KivView/KivMemoryStackSpec.h"
#include "core/KivGate.h"

// One line of the window: its text, one colour code per character, the address of its first element and
// bit 0 of flags for a line the user typed over.
struct KivMemoryLine {
    std::string text;
    std::vector<std::uint8_t> codes;
    std::uint32_t address = 0;
    std::uint32_t flags = 0;
};

class KivMemoryModel {
public:
    // Colour codes of the characters.
    enum Code : std::uint8_t {
        CodePadding = 0, // and elements without the present attribute ("?")
        CodeAddress = 1,
        CodeValue = 2,
        CodeTyped = 3,
        CodeOutside = 4, // neither target nor emulator memory ("-")
        CodeUnreadable = 5,
        CodeChanged = 6,
        CodeStack = 7,
        CodeDevice = 8, // device memory ("*"), never read
    };
    // The colours of the codes, 0x00BBGGRR.
    static const std::uint32_t colours[9];

    // What the model asks of its window; the defaults do nothing, and messages go to the process's
    // message sink.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void message(const std::string& text, const std::string& caption);
        // The lines changed; erase when the background should be cleared too.
        virtual void linesChanged(bool erase) { (void)erase; }
        // The caret cell, the scroll range or position, the title or the appended menu entries changed.
        virtual void caretChanged() {}
        virtual void scrollChanged() {}
        virtual void titleChanged() {}
        virtual void menuChanged() {}
    };

    explicit KivMemoryModel(Host* host = nullptr);
    ~KivMemoryModel();
    KivMemoryModel(const KivMemoryModel&) = delete;
    KivMemoryModel& operator=(const KivMemoryModel&) = delete;

    KivGate<KivEval> evalGate{"KivMemory2View-kivEval"};
    KivGate<CpuAddressUniverse> addrUnivGate{"KivMemory2View-cpuAddressUniverse"};
    KivGate<KivLoCpu> cpuGate{"KivMemory2View-kivLoCpu"};
    KivGate<KivTargetOrvEmu> targetGate{"KivMemory2View-kivTarget"};

    // --- Set-up -----------------------------------------------------------------------------------------
    // The document title; its part up to the first blank names the settings object.
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& title() const { return title_; }
    void setAddress(const CpuAddress& address) { address_ = address; }
    const CpuAddress& address() const { return address_; }
    // Stack mode with its description (announced; set up at the next menu update).
    void setStackSpec(const std::string& stackRule);
    // The client area in character cells.
    void setClientCells(int columns, int rows);
    // Reads the stored settings (the window's first update).
    void readSettings();
    // Writes them (the window's destruction).
    void writeSettings();

    // --- Layout and reading ----------------------------------------------------------------------------
    void recalcLayout(bool forceRead);
    void refreshView(bool keepPosition);
    void fillDataBuf(std::uint32_t age, bool force);
    void buildLines(bool erase);
    // Timer 1: refreshView(false), then the stack update.
    void timerTick();
    // The refresh request: a read when the data source reports a newer change.
    void refreshRequest();
    // "&Re-read".
    void reRead();

    // --- Navigation -------------------------------------------------------------------------------------
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    void scrollToTop();
    void scrollToBottom();
    void thumbTo(std::uint32_t position);
    // One line per 120 units of turn, a remainder counting as one more; a page per message when paging.
    void wheel(int delta, bool paging);
    // Keys: the caret and the pages.
    enum Key { KeyPageUp, KeyPageDown, KeyHome, KeyEnd, KeyLeft, KeyRight, KeyUp, KeyDown };
    void key(Key key);
    // Command 32906 and 32907.
    void goFirst();
    void goLast();
    // False when the address was refused (and said so).
    bool setTopAddress(const CpuAddress& cpuAddress);
    // 0, or -1 when the address lies outside the bounds.
    int scrollToAddress(std::uint32_t address);
    // "&View at address...": the entered text evaluated as an address.
    void viewAtAddress(const std::string& text);

    // --- Spaces and the stack menu ---------------------------------------------------------------------
    void buildSpaceMenu();
    // The appended entries in order: "Show ... memory" (command 3000 + n) or "Show ... stack", then, for
    // spaces, "Keep memory space" (3100). Empty when nothing is appended.
    const std::vector<std::string>& menuEntries() const { return menuEntries_; }
    bool hasKeepEntry() const { return keepEntry_; }
    void menuCommand(int command);

    // --- Editing, clipboard, drops, focus ---------------------------------------------------------------
    void setCaret(int column, int row);
    int caretColumn() const { return caretCol_; }
    int caretRow() const { return caretRow_; }
    // A character typed: Return (13), Escape (27), Backspace (8) or a printable one; false when the
    // character was not taken (the window's base handling gets it).
    bool typeChar(char character);
    void paste(const std::string& text);
    void flushUpdates(bool redraw);
    // The text of the cells from (startColumn, startRow) to (endColumn, endRow), columns counted from
    // origin.
    std::string selectionText(int origin, int startColumn, int startRow, int endColumn, int endRow) const;
    // The address under a cell; nothing in the address column or below the lines.
    std::optional<std::uint32_t> addressAt(int column, int row) const;
    bool inAddressColumn(int column) const { return column <= addressWidth(); }
    bool inCharPart(int column) const { return splitView_ && column >= charColumn_; }
    // The data focus that arrives: followed when set and the kind is 4.
    void dataFocus(std::uintptr_t kind, std::uint32_t address);
    // A dropped text: true when the window moved to its address, else the message was shown.
    bool drop(const std::string& text);
    // The tool tip for a cell; empty for none.
    std::string tipText(int column, int row);

    // --- Format ---------------------------------------------------------------------------------------
    const KivFormat& dataFormat() const { return dataFormat_; }
    // The format chosen in the dialog: its width, radix and modifier, then a forced re-read.
    void applyFormat(int width, int kind, int modifier, bool splitView);
    // The target's CPU type is exactly "C3x".
    bool isC3xTarget();

    // --- What the window shows -------------------------------------------------------------------------
    const std::vector<KivMemoryLine>& lines() const { return lines_; }
    int visibleLines() const { return visibleLines_; }
    // The characters of a line's address text.
    int addressWidth() const { return addressWidth_; }
    int columnWidth() const;
    int charColumn() const { return charColumn_; }
    int elemsPerLine() const { return elemsPerLine_; }
    std::uint32_t unitsPerLine() const { return unitsPerLine_; }
    std::uint32_t unitBytes() const { return unitBytes_; }
    std::uint32_t topAddr() const { return topAddr_; }
    std::uint32_t minAddr() const { return minAddr_; }
    std::uint32_t maxAddr() const { return maxAddr_; }
    std::uint32_t bufLen() const { return bufLen_; }
    std::uint32_t scrollRange() const;
    std::uint32_t scrollPosition() const;
    bool splitView() const { return splitView_; }
    const std::string& spaceName() const { return spaceName_; }
    bool followDataFocus() const { return followDataFocus_; }
    void toggleFollowDataFocus() { followDataFocus_ = !followDataFocus_; }
    bool keepMemorySpace() const { return keepMemorySpace_; }
    int tipFormat() const { return tipFormat_; }
    void setTipFormat(int format) { tipFormat_ = format; }
    bool stackMode() const { return stackMode_ != 0; }
    const std::string& stackRegister() const { return stackRegister_; }
    std::uint32_t stackPointerValue() const { return stackPointerValue_; }
    // The pattern of the windows that receive this window's data focus.
    std::string focusPattern() const;

private:
    struct SourceKeys;
    const std::uint8_t* getElement(KivDataSrc* source, std::uint32_t address, std::uint32_t byteCount,
                                   std::uint8_t& colour);
    void scrolled(std::uint32_t newTop);
    void setupStack();
    void prepareStack();
    void followStack(std::uint32_t sp);
    std::uint32_t stackAlignment() const;
    void stackUpdate();
    // The listed spaces in index order.
    std::vector<std::pair<std::int32_t, std::string>> listedSpaces() const;
    void message(const std::string& text, const std::string& caption);
    // Whether the element at the top address reads, as the window shows it.
    bool topReadable();
    void widenToSource(std::uint32_t elementSize);
    std::uint32_t elementBytes() const { return std::uint32_t(dataFormat_.getByteSize()); }
    std::uint32_t unitsPerElement() const;
    void caretAdvance(bool numeric, int lineLength, int visible);

    Host* host_;
    Host defaultHost_;
    std::string title_;
    CpuAddress address_{};
    int columns_ = 80;
    int visibleLines_ = 0;
    int caretCol_ = 0, caretRow_ = 0;
    std::vector<KivMemoryLine> lines_;
    KivFormat dataFormat_{8, KivFormat::Hexadecimal};
    KivFormat addressFormat_{32, KivFormat::Hexadecimal};
    KivFormat charFormat_{8, KivFormat::Character};
    bool splitView_ = true;
    int charColumn_ = 0;
    int addressWidth_ = 8;
    bool bufValid_ = false;
    bool bufFresh_ = true;
    std::uint32_t bufStart_ = 0;
    std::uint32_t bufLen_ = 0;
    std::vector<std::uint8_t> dataBuf_;
    std::vector<std::uint16_t> attrBuf_;
    std::uint16_t maskReadable_ = 0, maskPresent_ = 0, maskDevice_ = 0;
    std::vector<std::uint8_t> prevBuf_;
    std::int32_t prevSize_ = 0;
    std::uint32_t prevStart_ = 0;
    bool followDataFocus_ = false;
    bool spaceMenuPending_ = true;
    std::string spaceName_;
    bool filled_ = false;
    int tipFormat_ = 0;
    std::uint8_t swapScratch_[16] = {};
    bool keepMemorySpace_ = false;
    std::uint32_t minAddr_ = 0, maxAddr_ = 0x0FFFFFFF;
    std::uint32_t unitBytes_ = 1;
    std::uint32_t unitsPerLine_ = 1;
    int elemsPerLine_ = 1;
    std::uint32_t topAddr_ = 0;
    std::uint32_t lastAge_ = 0;
    const void* lastDataSrc_ = nullptr;
    std::vector<std::string> menuEntries_;
    bool keepEntry_ = false;

    // Stack mode.
    std::string stackRegister_ = "??";
    KivStackSpec stack_;
    std::uint32_t stackPointerValue_ = 0;
    bool firstPlacement_ = true;
    bool registerCopied_ = false;
    std::string stackRegisterCopy_;
    std::uint32_t stackAge_ = 0;
    int stackMode_ = 0; // 0 memory, 2 announced, 1 set up
    std::string stackSpec_;
};
