/*
 * Decides which listing lines the source window shows, in which mode, and keeps the text and
 * address record of its rows. The listing cursor stands on the line of row 0, and cursorRow counts
 * down from there; changing the mode steps the cursor down to that row, switches, and has
 * placeShownLine step back up. fillRows walks the cursor through the window and back, filling the
 * rows that findPcRow and updateTitle read later. Changes are passed on through redraw and a
 * request to the host, which may be null. timerTick compares ages and counters with those seen
 * before to find out whether a repaint is due.
 */
#include "KivCode/KivCodeViewModel.h"

#include <algorithm>
#include <cstdio>

#include "SourceFile/SourceViewList.h"
#include "interfaces/IOrvCvrgServer.h"
#include "orvemu/BankManager.h"

// Setting names and default colours by colour index. The position is what counts, because
// attributes and the Colour constants index this table: the empty entries hold places 6 to 15 so
// that the normal source colour lands on 16.
const std::array<KivCodeViewModel::ColourItem, KivCodeViewModel::colourCount> KivCodeViewModel::colourItems =
    {{
        {"Source/Labels - disassembly labels", 0x008000},
        {"Source/Opcode - disassembly opcodes", 0x808080},
        {"Source/Instructions - disassembly instructions", 0x000000},
        {"Source/Addresses - disassembly addresses", 0xFF0000},
        {nullptr, 0}, // the source colour, index 16
        {"Source/Padding - disassembly padding", 0x808080},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {"Source/Csource - normal source code", 0x800000},
        {"Source/Ckeywords - keywords (C and C++)", 0xFF0000},
        {"Source/Ccomments - comments (C and C++)", 0x008000},
        {"Source/Cstrings - strings", 0xFF00FF},
        {"Source/Cnumbers - numbers", 0x800000},
        {"Source/Coperators - operators", 0x800000},
        {"Source/Ccharacters - character constants", 0xFF00FF},
    }};

KivCodeViewModel::KivCodeViewModel(Host* host) : host_(host) {
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = colourItems[i].colour;
    // Has to follow the loop, which has just given this colour the 0 of its nameless table entry.
    colours[ColourSource] = colours[ColourSyntax];
    cursor.setMode(KivCodeCursor::ModeMixed);
}

void KivCodeViewModel::setDocumentName(const std::string& name) {
    documentName_ = name;
    const std::size_t at = name.find(":source.1");
    // Something must stand before the marker: "demo:source.1" is found at 4 and counts,
    // ":source.1" is found at 0 and does not.
    isSource1 = at != std::string::npos && at >= 1;
    if (isSource1)
        stick = 0;
}

// The colour a row's text starts in and falls back to. Kinds not listed take the address colour.
int KivCodeViewModel::defaultAttribute(int kind) const {
    switch (kind) {
    case LineSource:
        return ColourSource;
    case LineLabel:
        return ColourLabels;
    case LineInstruction:
        return ColourInstructions;
    case LineNoCode:
        return ColourPadding;
    default:
        return ColourAddresses;
    }
}

// Splits a listing line into plain text and one attribute per character, so both have the same
// length. Colour codes are taken out, tabs become blanks, and characters before the first code get
// the standard attribute.
CodeViewLine expandListingLine(std::string_view text, std::size_t origin, int tabWidth,
                               std::uint8_t standard) {
    // Keeps the modulo below from dividing by zero: a tab width of 0 is used as 1, and 40 as 31.
    const auto width = static_cast<std::size_t>(std::clamp(tabWidth, 1, 31));
    CodeViewLine line;
    line.text.reserve(text.size());
    std::uint8_t attribute = standard;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The byte after the code names the colour and is consumed with it. A code at the very end
        // has no such byte and ends the line.
        if (c == colourCode) {
            if (++i >= text.size())
                break;
            // Only the low seven bits count, and the number is one above the colour index: 0x91
            // gives 17 and so index 16. The values 0 and 127, or an index outside the table,
            // return to the standard colour.
            const int colour = static_cast<std::uint8_t>(text[i]) & 0x7F;
            attribute = colour >= 1 && colour <= 126 ? static_cast<std::uint8_t>(colour - 1) : standard;
            if (attribute >= KivCodeViewModel::colourCount)
                attribute = standard;
            continue;
        }
        if (c == '\t') {
            // A tab gives at least one blank and then runs to the next stop. With origin 6 and
            // width 4 the stops are 6, 10, 14: text of length 8 gets two blanks, length 10 gets
            // four, length 3 gets three. The comparison with the origin comes first because the
            // unsigned subtraction would wrap below it.
            do {
                line.text += ' ';
                line.attributes.push_back(attribute);
            } while (line.text.size() < origin || (line.text.size() - origin) % width != 0);
            continue;
        }
        line.text += c;
        line.attributes.push_back(attribute);
    }
    return line;
}

// Stores the cursor's present line under the given row and leaves the cursor where it is; fillRows
// does the stepping. The text list grows as needed, but the records must already reach this row,
// since at() throws otherwise.
void KivCodeViewModel::fillRow(int row) {
    const int kind = cursor.getLineKind();
    // Tab stops count from after the line number of a source line.
    CodeViewLine line = expandListingLine(cursor.getLineText(), kind == LineSource ? 6 : 0, tabWidth,
                                          static_cast<std::uint8_t>(defaultAttribute(kind)));
    if (static_cast<std::size_t>(row) >= lines.size())
        lines.resize(static_cast<std::size_t>(row) + 1);
    lines[static_cast<std::size_t>(row)] = std::move(line);

    CodeViewRow& record = rows.at(static_cast<std::size_t>(row));
    // Cleared first, so that a line without an address does not keep the one shown in this row
    // before. Without an address universe the row also counts as having none.
    record = CodeViewRow{};
    CpuAddress address;
    if (cursor.getAddress(address) != 0) {
        if (KivKey<CpuAddressUniverse> universe{code.addrUniv}) {
            record.flags = CodeViewRow::HasAddress;
            record.address = address;
            record.linear = universe->getLinearAddress(address).value_or(address.value);
            record.matchLinear = record.linear;
            KivKey<KivSymBase> symbols{code.symServer};
            KivKey<KivTargetOrvEmu> target{code.target};
            if (symbols && target && target->getAsmAuto() != 0)
                record.codeKind = symbols->findRange(record.linear);
            // Banked rows are compared on the low 20 bits, as in findPcRow: 0x1234567 is matched
            // as 0x34567, while linear keeps the full value.
            if (address.type == CPU_ADDR_BANKED)
                record.matchLinear &= 0xFFFFF;
        }
    }
    // Stays -1 unless getPosition sets it, and updateTitle passes over rows with that value.
    int file = -1;
    record.position = cursor.getPosition(file);
    record.file = file;
}

// Fills the window from the cursor's line down. The cursor ends on the line of row 0, which may be
// an earlier line than before if the listing ended inside the window.
void KivCodeViewModel::fillRows() {
    lines.clear();
    listingEnded = false;
    // The records grow with spare rows and do not shrink, so they can outnumber the visible rows.
    if (static_cast<int>(rows.size()) < visibleRows)
        rows.assign(static_cast<std::size_t>(visibleRows + bufferRows), CodeViewRow{});
    // Fills from the cursor down, returns the number of rows filled and puts the cursor back.
    // Nothing is moved after the last row: 30 filled rows take 29 steps, undone by move(-29). If
    // the listing ends after 10 lines, nine steps worked and nine are taken back.
    const auto fillPass = [this] {
        int filled = 0;
        for (int row = 0; row < visibleRows; ++row) {
            fillRow(row);
            ++filled;
            if (row == visibleRows - 1)
                break;
            if (cursor.move(1) != 1) {
                listingEnded = true;
                break;
            }
        }
        if (filled > 1)
            cursor.move(1 - filled);
        return filled;
    };
    int filled = fillPass();
    if (listingEnded) {
        // The window shows as many lines as fit when the end of the listing is reached.
        for (int unfilled = visibleRows - filled; unfilled > 0; --unfilled) {
            // With 30 rows and 10 filled, the cursor goes back up to 20 lines, fewer if the
            // listing starts sooner. cursorRow follows each step, so the mark stays on its line,
            // at most down to the last row.
            if (cursor.move(-1) != -1)
                break;
            cursorRow = std::min(cursorRow + 1, visibleRows - 1);
        }
        // The rows now hold other lines, so the window is filled again from the new start.
        lines.clear();
        filled = fillPass();
    }
    // A listing shorter than the window leaves rows over. They get empty text and blank records,
    // so that nothing from an earlier listing remains in them.
    for (int row = filled; row < visibleRows; ++row) {
        lines.emplace_back();
        rows[static_cast<std::size_t>(row)] = CodeViewRow{};
    }
}

// Null stands for no target, no bank manager or no bank areas, so callers can also use the result
// as the test for banked code.
BankManager* KivCodeViewModel::bankAreas() {
    KivKey<KivTargetOrvEmu> target{code.target};
    BankManager* banks = target ? target->bankManager() : nullptr;
    return banks != nullptr && banks->getAreaCount() > 0 ? banks : nullptr;
}

// Returns the row holding the program counter, or -1. Addresses of the shown rows are compared
// first; in source mode the line recorded for the address is tried next, which helps when no row
// carries that exact address.
int KivCodeViewModel::findPcRow() {
    KivKey<KivLoCpu> cpu{cpuGate};
    if (!cpu)
        return -1;
    std::uint32_t pc = 0;
    if (BankManager* banks = bankAreas()) {
        // Rows of banked code match on the 20-bit flat address, so the program counter is taken in the
        // same form: banked by the current bank, flattened and split again.
        CpuAddress address;
        if (!cpu->getPc(address))
            return -1;
        KivKey<CpuAddressUniverse> universe{code.addrUniv};
        pc = (universe ? universe->getLinearAddress(address).value_or(address.value) : address.value) &
             0xFFFFF;
        // Starts as the masked address, which is kept when the split does not succeed.
        std::uint32_t flat = pc;
        if (banks->splitAddress(pc, nullptr, nullptr, &flat))
            pc = flat;
    } else if (!cpu->getPcLinear(pc)) {
        return -1;
    }
    // Searched from the bottom, so among several rows with the same address the lowest is taken.
    for (int row = rowCount() - 1; row >= 0; --row) {
        const CodeViewRow& record = rows[static_cast<std::size_t>(row)];
        if ((record.flags & CodeViewRow::HasAddress) != 0 && record.matchLinear == pc)
            return row;
    }
    if (cursor.getMode() != KivCodeCursor::ModeSource)
        return -1;
    KivKey<KivSymBase> symbols{code.symServer};
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    if (!symbols || symbols->getLineAt(pc, record) < 0)
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        const CodeViewRow& shown = rows[static_cast<std::size_t>(row)];
        if (shown.position + 1 == record[kivdb::line::number] &&
            shown.file == static_cast<std::int32_t>(record[kivdb::line::source]))
            return row;
    }
    return -1;
}

// Expects the cursor on the line to show and puts that line on row 3, or row 0 in a window of
// fewer than four rows. move returns the signed number of steps made, so with one line above,
// move(-3) gives -1 and cursorRow becomes 1.
void KivCodeViewModel::placeShownLine() {
    cursorRow = visibleRows < 4 ? 0 : 3;
    cursorRow = -cursor.move(-cursorRow);
}

// Flag 1 hands the listing the address as a reference; flag 2 lets a stuck view pass an address
// outside its file to another view. A stuck view stays in its file and returns 0 when neither way
// works.
int KivCodeViewModel::showAddress(CpuAddress address, int flags) {
    // An address given with area and bank bits but not marked as banked names banked code.
    if (address.type != CPU_ADDR_BANKED && (address.value & 0xFFF00000u) != 0 && bankAreas() != nullptr)
        address.type = CPU_ADDR_BANKED;
    if (stick != 0) {
        // A nonzero result is taken as not found in the stuck file. The symbols then name the
        // source file and line, and another view is asked to show them.
        if (cursor.lineFind(address, cursor.getFile()) != 0) {
            SourceViewList* views = sourceViews ? sourceViews() : nullptr;
            if ((flags & 2) == 0 || views == nullptr)
                return 0;
            KivKey<KivSymBase> symbols{code.symServer};
            KivKey<CpuAddressUniverse> universe{code.addrUniv};
            std::uint32_t record[kivdb::line::COLUMNS] = {};
            if (!symbols || !universe)
                return 0;
            const std::uint32_t linear = universe->getLinearAddress(address).value_or(address.value);
            if (symbols->getLineAt(linear, record) < 0)
                return 0;
            const auto name =
                recordedSourceName(symbols.get(), static_cast<int>(record[kivdb::line::source]));
            if (!name)
                return 0;
            return views->showLine(*name, static_cast<int>(record[kivdb::line::number]), true) ? 1 : 0;
        }
    } else {
        if ((flags & 1) != 0) {
            CpuAddress references[2] = {address, address};
            int count = 1;
            // A segmented address with an offset also refers to the start of its segment:
            // 0x12340010 adds 0x12340000.
            if (address.type == CPU_ADDR_SEGMENTED && (address.value & 0xFFFF) != 0) {
                references[1].value &= 0xFFFF0000u;
                count = 2;
            }
            cursor.setReferenceAddresses(references, count);
        }
        cursor.gotoAddress(address);
    }
    if (sourceRequested && cursor.getMode() != KivCodeCursor::ModeSource) {
        commandSource();
        // On reaching source mode, commandSource has already placed the line and asked for a
        // repaint. Placing it again below would move the cursor up a second time.
        if (cursor.getMode() == KivCodeCursor::ModeSource || stick != 0)
            return 0;
    }
    placeShownLine();
    redraw = 2;
    if (host_)
        host_->invalidate(false);
    return 1;
}

// The pointer belongs to fileName and is good until that string changes, which updateTitle may do.
const char* KivCodeViewModel::getSourceFileName() const {
    return cursor.getMode() == KivCodeCursor::ModeSource && !fileName.empty() ? fileName.c_str() : nullptr;
}

int KivCodeViewModel::showFileLine(const char* file, int line) {
    if (file == nullptr && line == -1) {
        if (cursor.getFile() >= 0) {
            if (host_)
                host_->showFrame(true);
            return 1;
        }
        line = 1;
    }
    const bool keepPlace = line == -2;
    line = std::max(line, 1);
    std::string name = file != nullptr ? file : "";
    if (file == nullptr) {
        const char* shown = getSourceFileName();
        if (shown == nullptr)
            return 0;
        name = shown;
    }
    KivKey<KivEval> eval{evalGate};
    CpuAddress address;
    // The evaluator resolves file and line: main.c and 12 become {"main.c"}@12.
    const std::string expression = "{\"" + name + "\"}@" + std::to_string(line);
    if (!eval || eval->evaluateAddr(expression.c_str(), address) != 0)
        return 0;
    showAddress(address, 0);
    if (!keepPlace && host_) {
        host_->showFrame(true);
        host_->invalidate(false);
    }
    return 1;
}

void KivCodeViewModel::openFile(const std::string& file, int line) {
    if (file.empty()) {
        fileName.clear();
        return;
    }
    // Name and mode come before showFileLine, because its null file is looked up through
    // getSourceFileName, which needs both. If the line cannot be shown yet, timerTick tries again
    // while the view is stuck and the cursor has no file.
    fileName = file;
    stick = 2;
    cursor.setMode(KivCodeCursor::ModeSource);
    sourceRequested = true;
    showFileLine(nullptr, line);
}

void KivCodeViewModel::updateTitle() {
    std::string text = documentName_.substr(0, documentName_.find(' '));
    const int mode = cursor.getMode();
    if (mode == KivCodeCursor::ModeDisassembly) {
        text += " - disassembly mode";
    } else if (mode == KivCodeCursor::ModeMixed && sourceRequested) {
        // Source was asked for but the listing stayed mixed. The title then reads, for example,
        // "demo - source mode (no source file at 0x401000)".
        text += " - source mode (no source file";
        if (KivKey<CpuAddressUniverse>{code.addrUniv} && cursorRow >= 0 &&
            static_cast<std::size_t>(cursorRow) < rows.size()) {
            char at[24];
            std::snprintf(at, sizeof at, " at 0x%0X", rows[static_cast<std::size_t>(cursorRow)].linear);
            text += at;
        }
        text += ")";
    } else if (mode == KivCodeCursor::ModeMixed) {
        text += " - mixed mode";
    } else if (mode == KivCodeCursor::ModeSource) {
        text += " - source mode";
    }
    if (stick != 0) {
        text += " {" + fileName + "}";
    } else {
        // The last file at or above the cursor row counts, so instructions below a source line
        // keep its file. The name found also replaces fileName, which getSourceFileName hands out,
        // and no name clears it.
        int file = -1;
        for (int row = 0; row <= cursorRow && row < rowCount(); ++row)
            if (rows[static_cast<std::size_t>(row)].file != -1)
                file = rows[static_cast<std::size_t>(row)].file;
        KivKey<KivSymBase> symbols{code.symServer};
        const auto name = recordedSourceName(symbols.get(), file);
        fileName = name.value_or("");
        if (name)
            text += " {" + *name + "}";
    }
    // The host hears of a title only when it differs, so repeated calls cost no title changes.
    if (text != title_) {
        title_ = text;
        if (host_)
            host_->titleChanged();
    }
}

void KivCodeViewModel::viewAtPc() {
    KivKey<KivLoCpu> cpu{cpuGate};
    CpuAddress pc;
    if (!cpu || !cpu->getPc(pc))
        return;
    // Released first, since showAddress takes other keys and may call into another view.
    cpu.unlock();
    showAddress(pc, 3);
}

void KivCodeViewModel::commandSource() {
    if (cursor.getMode() == KivCodeCursor::ModeSource)
        return;
    // Brings the cursor from row 0 to the marked line, so that the mode changes around the line
    // the user is on.
    cursor.move(cursorRow);
    sourceRequested = true;
    cursor.setMode(KivCodeCursor::ModeSource);
    // The listing may refuse source mode, so the mode is read back. On a refusal the cursor
    // returns to row 0, but sourceRequested stays set and showAddress will try again.
    if (cursor.getMode() == KivCodeCursor::ModeSource)
        placeShownLine();
    else
        cursor.move(-cursorRow);
    redraw = 1;
    if (host_)
        host_->invalidate(true);
}

void KivCodeViewModel::commandMixed() {
    if (stick != 0) {
        if (host_)
            host_->message(onlySourceModeText, operationNotAllowed);
        return;
    }
    if (cursor.getMode() == KivCodeCursor::ModeMixed) {
        // The view is mixed because source mode could not be had. Dropping the request is enough;
        // the lines stay in place.
        if (sourceRequested) {
            sourceRequested = false;
            redraw = 1;
            if (host_)
                host_->invalidate(true);
        }
        return;
    }
    cursor.move(cursorRow);
    sourceRequested = false;
    cursor.setMode(KivCodeCursor::ModeMixed);
    placeShownLine();
    redraw = 1;
    if (host_)
        host_->invalidate(true);
}

void KivCodeViewModel::commandDisassembly() {
    if (stick != 0) {
        if (host_)
            host_->message(onlySourceModeText, operationNotAllowed);
        return;
    }
    if (cursor.getMode() == KivCodeCursor::ModeDisassembly)
        return;
    // As in commandSource, the marked line is kept across the change, but here the line is placed
    // without reading the mode back.
    cursor.move(cursorRow);
    sourceRequested = false;
    cursor.setMode(KivCodeCursor::ModeDisassembly);
    placeShownLine();
    redraw = 1;
    if (host_)
        host_->invalidate(true);
}

void KivCodeViewModel::commandStick() {
    if (isSource1) {
        if (host_)
            host_->message(source1CannotStickText, operationNotAllowed);
        return;
    }
    // Unsticking needs the user's consent, so without a host to ask the view stays stuck.
    if (stick != 0 && (host_ == nullptr || !host_->confirm(confirmUnstickText, confirmCaption)))
        return;
    // Both stuck values, 1 from here and 2 from openFile, go back to 0.
    stick = stick == 0 ? 1 : 0;
    if (stick == 1) {
        sourceRequested = true;
        cursor.setMode(KivCodeCursor::ModeSource);
    }
    redraw = 1;
    if (host_)
        host_->invalidate(true);
}

// The text goes through the evaluator, so without one even a plain number is refused. The range 1
// to 31 is the one expandListingLine clamps to, and a refused text leaves the old width in place.
bool KivCodeViewModel::setTabWidthText(const std::string& text) {
    std::uint32_t value = 0;
    KivKey<KivEval> eval{evalGate};
    if (eval && eval->evaluate(text.c_str(), value) == 0 && value >= 1 && value <= 31) {
        tabWidth = static_cast<int>(value);
        redraw = 1;
        if (host_)
            host_->invalidate(false);
        return true;
    }
    if (host_)
        host_->message(text, incorrectTabWidth);
    return false;
}

// Collects reasons to repaint: refresh works when the program is stopped, forced also while it
// runs. The result tells the caller that the colours have changed.
bool KivCodeViewModel::timerTick(std::uint32_t colourVersion) {
    KivKey<KivState> state{stateGate};
    // Nothing is noted while suspended, so changes made meanwhile are still found on a later tick.
    if (state && state->getSuspend() != 0)
        return false;
    if (cursor.getMode() == KivCodeCursor::ModeNone)
        cursor.setMode(KivCodeCursor::ModeMixed);
    bool forced = false, refresh = false, reload = false;
    if (state) {
        if (state->getAge(KivState::PC_STATE) > lastAge) {
            refresh = followPC;
            forced = true;
        }
        if (state->getAge(KivState::SETUP_STATE) > lastAge)
            refresh = forced = true;
    }
    state.unlock();
    if (cursor.getAge() > lastAge) {
        redraw = 1;
        refresh = true;
    }
    if (static_cast<std::int32_t>(colourVersion) > colourAge) {
        colourAge = static_cast<std::int32_t>(colourVersion);
        reload = refresh = forced = true;
    }
    // The coverage count is remembered right here, whereas lastAge is only read in this method.
    if (coverageServer)
        if (IOrvCvrgServer* coverage = coverageServer();
            coverage != nullptr && coverage->getChangeCount() > coverageAge) {
            coverageAge = coverage->getChangeCount();
            refresh = true;
        }
    // A gate connected or disconnected since the last tick.
    const std::array<KivServer*, 3> connected = {stateGate.connectedServer(), drmGate.connectedServer(),
                                                 cpuGate.connectedServer()};
    // Comparing the pointers also notices a server replaced by another between two ticks.
    if (connected != gatesSeen_) {
        gatesSeen_ = connected;
        refresh = true;
        redraw = 1;
    }
    bool running = false;
    if (KivKey<KivLoCpu> cpu{cpuGate})
        running = cpu->isRunning();
    // Clearing redraw also keeps viewPc below false, so the view does not jump after a running
    // program.
    if (running)
        redraw = 0;
    if (forced || (refresh && !running)) {
        const bool viewPc = redraw != 0 && followPC && cursor.getMode() == KivCodeCursor::ModeSource;
        if (viewPc)
            viewAtPc();
        // A stuck view whose cursor has no file looks for its file again, without bringing the
        // frame forward.
        if (stick != 0 && cursor.getFile() < 0) {
            showFileLine(nullptr, -2);
            if (host_)
                host_->invalidate(false);
        } else if (!viewPc && host_) {
            host_->invalidate(false);
        }
    }
    return reload;
}
