/*
 * Feeds target bytes and scripted user answers to a register window's model and captures what
 * comes back. A test defines registers with add and field, fills memory with put, calls stop to
 * give that memory a new data age, and looks up rows by name. The accessor and the evaluator share
 * one flat memory, so get can check what a write left there. Dialog calls land in SfrHost, where
 * answers must be queued before the action that asks for them.
 */
#pragma once
// A register window's model over a real register-symbol accessor, evaluator and register-definition
// manager, on flat target memory, with a host that records what the window would show and answers the
// questions it would ask, in order.

#include "FlatTargetMemory.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivView/KivSfrModel.h"
#include "core/KivRegManager.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SfrHost : KivSfrModel::Host {
    void message(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
    }
    // Both kinds of question draw on the one answers queue in the order asked, and are recorded in
    // messages among the plain messages.
    bool askYesNo(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
        return answer();
    }
    bool askOkCancel(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
        return answer();
    }
    void beep() override { ++beeps; }
    // The value is recorded even when no answer is left. An empty queue and a queued nullopt give
    // the same result, so a script can place a nullopt between two real answers.
    std::optional<EditorResult> editBits(const KivSfrElem&, std::uint32_t value, int) override {
        editorValues.push_back(value);
        if (editorAnswers.empty())
            return std::nullopt;
        auto r = editorAnswers.front();
        editorAnswers.pop_front();
        return r;
    }
    std::optional<EntryResult> enterValue(const std::string& caption, const std::string& text) override {
        // Caption and text are joined without the bar that messages puts between them.
        entries.push_back(caption + text);
        if (entryAnswers.empty())
            return std::nullopt;
        auto r = entryAnswers.front();
        entryAnswers.pop_front();
        return r;
    }
    void addRegistersDialog() override { ++addDialogs; }
    void rowsChanged() override { ++rowChanges; }
    // Reports success and leaves the second string untouched.
    bool setClipboardText(const std::string& text, std::string&) override {
        clipboard = text;
        return true;
    }
    bool answer() {
        // A question with no answer queued gets false, the same as a scripted refusal.
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<std::string> messages;
    std::deque<bool> answers;
    std::deque<std::optional<EditorResult>> editorAnswers;
    std::deque<std::optional<EntryResult>> entryAnswers;
    std::vector<std::uint32_t> editorValues;
    std::vector<std::string> entries;
    std::string clipboard;
    int beeps = 0, addDialogs = 0, rowChanges = 0;
};

class SfrRig {
public:
    // The flat memory is given 0x200 units, so a register must lie wholly within addresses 0 to
    // 0x1FF.
    explicit SfrRig(const std::string& name)
        : state(name + ".state"), acc(name + ".acc", 1), eval(name + ".eval"),
          universe(name + ".mem", 1, 0x200), model(&host) {
        acc.addressUniverse().connect(&universe);
        acc.stateGate().connect(&state);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&universe);
        model.symAccGate.connect(&acc);
        model.evalGate.connect(&eval);
        model.setRegManager(&registers);
        model.setDocumentTitle("Demo:SFR.1 extra");
    }
    // acc and eval are declared before universe and therefore outlive it, so their links to it are
    // cut here while both ends exist.
    ~SfrRig() {
        model.symAccGate.disconnect();
        model.evalGate.disconnect();
        eval.symAcc().disconnect();
        eval.addrUniv().disconnect();
        acc.addressUniverse().disconnect();
        acc.stateGate().disconnect();
    }

    // The index returned is the one field takes as reg. The name must fit reg.name together with
    // its terminating zero.
    int add(const char* name, std::uint32_t address, std::uint8_t size, std::uint32_t flags,
            std::vector<int> groups = {}, std::uint32_t init = 0) {
        RegDef reg;
        std::strcpy(reg.name, name);
        reg.address = address;
        reg.space = CPU_SPACE_DATA;
        reg.size = size;
        reg.flags = flags;
        reg.init = init;
        const int index = registers.addRegister(&reg);
        for (int g : groups)
            registers.addToGroup(index, g);
        // The accessor gets just the manager and an index, so the register must be in the manager
        // before this call; its groups are in place by then too.
        acc.defineRegister(&registers, std::uint32_t(index), true);
        return index;
    }
    // ranges must not outnumber the entries of f.ranges; entries left over keep what RegFieldDef
    // starts with.
    int field(int reg, const char* name, std::vector<RegBitRange> ranges) {
        RegFieldDef f;
        std::strcpy(f.name, name);
        std::copy(ranges.begin(), ranges.end(), f.ranges);
        return registers.addField(reg, &f);
    }
    // The type of value decides how many bytes change, in the host's byte order: on a
    // little-endian host a std::uint16_t of 0x1234 at 0x10 puts 0x34 at 0x10 and 0x12 at 0x11. The
    // data age does not move here; stop moves it.
    template <class T> void put(std::uint32_t at, T value) {
        std::memcpy(universe.memory.data() + at, &value, sizeof value);
    }
    // The caller must name T, since no argument gives it: get<std::uint8_t> reads a single byte.
    template <class T> T get(std::uint32_t at) {
        T value{};
        std::memcpy(&value, universe.memory.data() + at, sizeof value);
        return value;
    }
    // The target stopped: the memory's data age moves past every age seen so far.
    void stop() { universe.source().dataAge = state.change(0); }
    // The name is looked up at each call, so it stays good when rows move. A negative index from
    // findRow would convert to a huge one, which at rejects by throwing.
    const KivSfrElem& row(const std::string& name) {
        return model.rows().at(std::size_t(model.findRow(name)));
    }
    const std::string& text(const std::string& name) { return row(name).valueText; }
    void select(const std::string& name) { model.select(model.findRow(name)); }

    KivState state;
    KivRegManager registers;
    KivSymAccWithWrite acc;
    KivEval eval;
    FlatUniverse universe;
    SfrHost host;
    // Holds the address of host, so it stays declared after it and is destroyed first.
    KivSfrModel model;
};
