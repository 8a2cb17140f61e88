#pragma once
// What a code window shows and decides, without widgets: the rows filled from the listing cursor, the
// program-counter row, positioning at an address or a source line, the title, the display-mode and
// settings commands, the timer's decisions from the servers' ages, and the paint over a small drawing
// interface. The window (KivCodeView) measures its font, runs its timer and dialogs and hands the results
// here.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KivCode/KivCode.h"
#include "KivCode/KivCodeCursor.h"
#include "KivCode/KivCodeDc.h"
#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"

class BankManager;
class IOrvCvrgServer;
class SourceViewList;

// One row of the window.
struct CodeViewRow {
    enum : std::uint8_t { HasAddress = 0x01, Executed = 0x04 };
    std::uint8_t flags = 0;
    // The source line counted from 0 in source mode, the linear address in the other modes.
    std::uint32_t position = 0;
    CpuAddress address{};
    std::uint32_t linear = 0;
    // linear, reduced to its low 20 bits for a banked address.
    std::uint32_t matchLinear = 0;
    std::int32_t file = -1;
    // The instruction set of the code, while the target switches sets by itself.
    std::uint32_t codeKind = 0;
};

// A row's characters and the colour index of each.
struct CodeViewLine {
    std::string text;
    std::vector<std::uint8_t> attributes;
};

// A listing line as a row shows it: tabs expanded to stops every tabWidth columns from origin, colour
// codes turned into the attributes of the characters after them (standard for the line kind's default).
// Lines of any length are expanded whole.
CodeViewLine expandListingLine(std::string_view text, std::size_t origin, int tabWidth,
                               std::uint8_t standard);

class KivCodeViewModel {
public:
    // What the model needs of its window.
    class Host {
    public:
        virtual void invalidate(bool erase) = 0;
        virtual void message(const std::string& text, const std::string& caption) = 0;
        // Yes (true) or No.
        virtual bool confirm(const std::string& text, const std::string& caption) = 0;
        // Shows the window's frame; on top when asked.
        virtual void showFrame(bool top) = 0;
        virtual void titleChanged() = 0;

    protected:
        ~Host() = default;
    };

    // Colour indices: the attribute of a character.
    enum Colour : std::uint8_t {
        ColourLabels = 0,
        ColourOpcodes = 1,
        ColourInstructions = 2,
        ColourAddresses = 3,
        ColourSource = 4,
        ColourPadding = 5,
        ColourSyntax = 16,
        colourCount = 23,
    };
    struct ColourItem {
        const char* name;
        std::uint32_t colour;
    };
    // The registered items of the colour table, by index; null names are not registered.
    static const std::array<ColourItem, colourCount> colourItems;
    static constexpr std::uint32_t cursorColour = 0x00FFFF;
    static constexpr std::uint32_t windowColour = 0xFFFFFF;
    static constexpr int bufferRows = 20;

    explicit KivCodeViewModel(Host* host = nullptr);
    KivCodeViewModel(const KivCodeViewModel&) = delete;
    KivCodeViewModel& operator=(const KivCodeViewModel&) = delete;

    // The window's document name, e.g. "Demo:Source.1": the title's base, the settings' object.
    void setDocumentName(const std::string& name);
    const std::string& documentName() const { return documentName_; }
    const std::string& title() const { return title_; }

    // --- Rows ------------------------------------------------------------------------------------------
    void fillRow(int row);
    // The cursor stands at the top line.
    void fillRows();
    int findPcRow();
    // Flag bit 0: the address becomes the cursor's reference; bit 1: an address outside the stuck file
    // is shown in another window. Whether the window was positioned.
    int showAddress(CpuAddress address, int flags);
    // Null shows a line of the file the window shows; line -2 also keeps the window where it is in the
    // stacking order. 1 when shown.
    int showFileLine(const char* file, int line);
    void openFile(const std::string& file, int line);
    // The file shown in source mode, null otherwise.
    const char* getSourceFileName() const;
    void updateTitle();
    void viewAtPc();

    // --- Commands ----------------------------------------------------------------------------------------
    void commandSource();
    void commandMixed();
    void commandDisassembly();
    void commandStick();
    // The entry dialog's text: false (and the message) for what does not evaluate to 1 .. 31.
    bool setTabWidthText(const std::string& text);

    // --- Timer and paint -----------------------------------------------------------------------------
    // One step of the window timer. colourVersion is the colour registry's; true when the colours must
    // be loaded again.
    bool timerTick(std::uint32_t colourVersion);
    // The whole paint: settles the mode, refills and follows, and draws. clientWidth in pixels.
    void paint(KivCodeDc& dc, int clientWidth);

    // --- Servers ---------------------------------------------------------------------------------------
    KivCode code{"KivCodeView-kivCode"};
    KivCodeCursor cursor{code};
    KivGate<KivState> stateGate{"KivCodeView-kivState"};
    KivGate<KivLoDrm> drmGate{"KivCodeView-kivLoDrm"};
    KivGate<KivLoCpu> cpuGate{"KivCodeView-kivLoCpu"};
    KivGate<KivEval> evalGate{"KivCodeView-kivEval"};
    KivGate<CpuAddressUniverse> addrUnivGate{"KivCodeView-addrUniv"};
    // The target's list of source windows, null without a target. Asked for each time: the target may go
    // before its windows do.
    std::function<SourceViewList*()> sourceViews;
    // Set while the window has a target: the target's coverage server, null when it has none.
    std::function<IOrvCvrgServer*()> coverageServer;

    // --- State (the window's fields) -------------------------------------------------------------------
    std::array<std::uint32_t, colourCount> colours{};
    std::int32_t colourAge = -1;
    int tabWidth = 8;
    int prefixColumns = 5;
    int coverageColumn = -1;
    int firstColumn = 0;
    int charWidth = 6;
    int lineHeight = 10;
    int cursorRow = 0;
    int redraw = 0;
    std::vector<CodeViewLine> lines;
    int visibleRows = 0;
    bool listingEnded = false;
    int stick = 0;
    bool followPC = true;
    bool codeFocus = true;
    bool dClickGoTill = true;
    bool useLabelsAsGoTill = true;
    bool sourceRequested = false;
    int pcRow = -1;
    std::uint32_t rangeMin = 0;
    std::uint32_t rangeMax = 0;
    std::uint32_t scrollUnit = 1;
    std::vector<CodeViewRow> rows;
    std::uint32_t lastAge = 0;
    std::uint32_t coverageAge = 0;
    bool colorAsm = true;
    std::uint32_t cvrgOpt = 3;
    std::string fileName;
    bool isSource1 = false;
    // The "ViewMode" setting, which a paint that finds the cursor in mode 0 applies.
    int viewMode = KivCodeCursor::ModeMixed;

    // What the last paint set the scroll bars to.
    struct ScrollBars {
        std::uint32_t verticalMax = 0, verticalPage = 0, verticalPosition = 0;
        int horizontalMax = 132, horizontalPage = 0;
    } scroll;

    int rowCount() const { return static_cast<int>(lines.size()); }
    std::uint32_t paintCount() const { return paints_; }

private:
    void placeShownLine();
    // The target's bank manager while it defines bank areas, else null.
    BankManager* bankAreas();
    int defaultAttribute(int kind) const;
    std::uint32_t rowBackground(int row, std::uint32_t& opcodeBackground) const;
    // The steps of a paint, in their order.
    struct PaintPass;
    int settleMode();
    void readRange();
    void readAges(PaintPass& pass);
    void followPc(PaintPass& pass);
    void refillAndFindPc(PaintPass& pass);
    void settleCursorRow(const PaintPass& pass);
    void setScrollBars(int clientWidth);
    std::vector<std::pair<int, std::uint32_t>> noteBreakpoints();
    IOrvCvrgServer* coverageMarks();
    void drawRows(KivCodeDc& dc, IOrvCvrgServer* marks,
                  const std::vector<std::pair<int, std::uint32_t>>& breakpoints);
    void drawRow(KivCodeDc& dc, int row, int bandRight, IOrvCvrgServer* marks, int& coverageState,
                 const std::vector<std::pair<int, std::uint32_t>>& breakpoints);
    // One row's pixel band and its two backgrounds, for the parts of the row drawn on it.
    struct RowBand {
        int top = 0, bottom = 0;
        std::uint32_t background = windowColour, opcodeBackground = windowColour;
    };
    void drawCoverageCell(KivCodeDc& dc, const RowBand& band, int coverageState) const;
    void drawBreakpointMark(KivCodeDc& dc, const RowBand& band, int boxTop, std::uint32_t attribute) const;
    void drawTextRuns(KivCodeDc& dc, const RowBand& band, const CodeViewLine& line, int bandRight) const;

    Host* host_;
    std::string documentName_;
    std::string title_;
    // What the timer saw connected, for noticing a gate that was connected or disconnected.
    std::array<KivServer*, 3> gatesSeen_{};
    std::uint32_t paints_ = 0;
};

// The Display Mode commands' refusal while a window sticks with a file, and the source.1 window's
// refusal to stick.
inline constexpr const char* operationNotAllowed = "Operation Now Allowed";
inline constexpr const char* onlySourceModeText =
    "Module can be only shown in source mode.\n\nThe source.1 window is intended to display mixed or "
    "disassembly code.\n";
inline constexpr const char* source1CannotStickText =
    "The source.1 window cannot stick with one module.\nIt is intended to be used to follow PC "
    "everywhere.\n\nPlease use Module window.";
inline constexpr const char* confirmUnstickText =
    "The source.1 window is intended to change modules.\nYou may use \\View\\Source menu to open it.\n\nAre "
    "sure you want this window to NOT stick with one module?\n";
inline constexpr const char* confirmCaption = "Confirm the Operation";
inline constexpr const char* incorrectTabWidth = "Incorrect tab width!";
