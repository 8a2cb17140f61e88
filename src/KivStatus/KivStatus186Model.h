#pragma once
// The 80186 status window without its window: the register edits and flag boxes of its fixed form with
// their texts and colours, the form exchange that loads them from the CPU and saves edits and flags back,
// the status lines (power, clock, events, counters, trace, sequencer, break), the run value and the
// run-state picture, and the windows its status lines open. Each window keeps its own register table, so
// a flag click writes only values this window loaded from its own target.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivStatus/KivStatusModel.h"
#include "core/KivGate.h"

class KivStatus186Model {
public:
    enum Kind { RegisterEdit = 1, FlagBox = 4 };
    struct Entry {
        const char* name;
        std::uint32_t index; // of the 80186 CPU layer
        int control;
        Kind kind;
        std::uint32_t mask; // the flag's bit in its register
        std::uint32_t value = 0;
        std::uint32_t colour = statusBlack;
    };
    // Controls of the form.
    enum Control : int {
        idPc = 1246,
        idRun = 1248,
        idCpuPower = 1298,
        idPowerSource = 1292,
        idClockSource = 1293,
        idEvents = 1294,
        idCounters = 1295,
        idSequencer = 1250,
        idTrace = 1296,
        idBreak = 1254,
        idPicture = 1299,
        idPowerButton = 1565,
        idClockButton = 1572,
        idEventsButton = 1583,
        idCountersButton = 1585,
        idTraceButton = 1586,
        idSequencerButton = 1587,
        idBreakButton = 1588,
    };

    explicit KivStatus186Model(KivStatusModel::Host* host = nullptr);
    ~KivStatus186Model();

    KivGate<KivLoCpu> cpuGate{"KivStatus186-cpu"};
    KivGate<KivState> stateGate{"KivStatus186-state"};

    const std::vector<Entry>& entries() const { return table_; }
    // The text of a control ("" before it was set) and whether a flag box is ticked.
    std::string text(int control) const;
    bool checked(int control) const;
    std::uint32_t colour(int control) const;

    // A register edit (or the PC field) lost the focus with this text.
    void editLeft(int control, const std::string& text);
    // A flag box was clicked to this state.
    void flagClicked(int control, bool ticked);
    // "Updt": the form is saved.
    void update() { exchange(false); }
    // Timer 1.
    void statusStep();
    int picture() const { return picture_; }
    bool loaded() const { return loaded_; }

    // The window that a click on a status button or value opens, for the frame's title; "" for none.
    static std::string windowFor(int control, const std::string& frameTitle);

private:
    void exchange(bool load);
    void setText(int control, const std::string& text);
    void statusLines(KivLoCpu& cpu);
    void eventLines(KivLoCpu& cpu);

    KivStatusModel::Host* host_;
    std::vector<Entry> table_;
    std::map<int, std::string> texts_;
    std::map<int, bool> checks_;
    bool fromFlags_ = false;
    bool animating_ = false;
    bool loaded_ = false;
    std::uint32_t lastRunValue_ = 0xFFFFFFFFu;
    std::uint32_t lastAge_ = 0;
    int picture_ = KivStatusModel::RunBallDark;
};
