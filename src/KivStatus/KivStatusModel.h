#pragma once
// A status window without its window: the rows of cells built from a definition table, their refresh
// from the CPU's registers and target memory, the write-back of edited values, flag clicks, push
// buttons, value entry by expression and the run-state picture with its animation. The window (KivStatus)
// creates a control per row part, mirrors the rows into them and forwards edits, clicks and timers.
//
//     model.cpuGate.connect(cpu);
//     model.buildRows(definitions);
//     model.refresh();

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivStatus/KivStatusRegister.h"
#include "core/KivGate.h"

class KivStatusModel {
public:
    // Run-state pictures, by slot; the window maps them to its bitmaps.
    enum Picture : int {
        RunRedLamp = 0,
        RunGreenLamp = 1,
        RunBall = 2,
        RunBallDark = 3,
        Stop = 4,
        NoCpu = 5,
        Unknown = 6,
        InReset = 7,
        NoPowerGreen = 8,
        NoPowerRed = 9,
        Vio = 10,
        Sleep = 11,
        LockUp = 12,
    };
    // The bitmap resource of each slot.
    static const int pictureResources[13];
    // Control ids of the cells: 3000 + row index; notifications are acted on up to this id.
    static constexpr int firstCellId = 3000;
    static constexpr int lastCellId = 3100;

    class Host {
    public:
        virtual ~Host() = default;
        // A stop box: the text and the explanation in the title bar.
        virtual void message(const std::string& text, const std::string& caption);
        // Rows changed what their controls show.
        virtual void cellsChanged() {}
        virtual void pictureChanged() {}
    };

    explicit KivStatusModel(Host* host = nullptr);
    virtual ~KivStatusModel();
    KivStatusModel(const KivStatusModel&) = delete;
    KivStatusModel& operator=(const KivStatusModel&) = delete;

    void setHost(Host* host) { host_ = host; }

    KivGate<KivLoCpu> cpuGate{"KivStatus-cpu"};
    KivGate<KivState> stateGate{"KivStatus-state"};
    KivGate<CpuAddressUniverse> addrUnivGate{"KivStatus-addrUniv"};
    KivGate<KivTargetOrvEmu> targetGate{"KivStatus-target"};
    KivGate<KivEval> evalGate{"KivStatus-kivEval"};

    // One row for each definition with a key, fields linked to the first row whose key equals their
    // parent's name without regard to case. The definitions must outlive the rows.
    void buildRows(const std::vector<StatusCellDef>& definitions);
    const std::vector<std::unique_ptr<KivStatusRegister>>& rows() const { return rows_; }
    KivStatusRegister* row(std::size_t index) { return index < rows_.size() ? rows_[index].get() : nullptr; }

    // Reads every value and updates every row.
    virtual void refresh();
    // The run-state step: timer 1 (which also advances the animation), timer 2 or the refresh message.
    void statusStep(int timerId);
    // Called by every run-state step with the status word and its age.
    virtual void onStatus(std::uint32_t status, std::uint32_t age);

    // The edit of control id lost the focus with this text: written back when it reads as a value.
    void editCommitted(int id, const std::string& text);
    // A flag (check state) or push button of control id was clicked.
    void cellClicked(int id, bool checked);
    // Value entry by expression, for the edit of control id: the dialog's title and initial text.
    std::string expressionTitle(int id) const;
    std::string expressionInitialText(int id) const;
    // The entered text: evaluated and, when it fits the cell, set as the edit's text (not yet written).
    void expressionEntered(int id, const std::string& text);

    Picture picture() const { return picture_; }
    bool animating() const { return animating_; }
    bool firstRefresh() const { return firstRefresh_; }
    std::uint32_t lastAge() const { return lastAge_; }

protected:
    void setLastAge(std::uint32_t age) { lastAge_ = age; }
    // True when the age is newer than the last one, counting across the wrap.
    bool isNewer(std::uint32_t age) const { return static_cast<std::int32_t>(age - lastAge_) > 0; }
    Host* host() const { return host_; }

private:
    KivStatusRegister* rowOf(int id);
    void readRow(KivLoCpu& cpu, KivStatusRegister& row);
    void showValue(KivStatusRegister& row, std::uint32_t value, bool readable);
    // The value a field row shows of its parent's.
    static std::uint32_t fieldValue(const KivStatusRegister& row);
    // Merges the number into the register the row belongs to and writes it when it changed.
    void writeNumber(KivStatusRegister& row, std::uint32_t number);
    void writeRegister(KivStatusRegister& reg);
    void showPicture(Picture picture);

    Host* host_;
    std::vector<std::unique_ptr<KivStatusRegister>> rows_;
    bool firstRefresh_ = true;
    std::uint32_t lastAge_ = 0;
    Picture picture_ = Unknown;
    bool animating_ = false;
    std::size_t animationPos_ = 0;
};

// The hexadecimal text of a value of that many bits, as the cells show it.
std::string statusFormat(std::uint32_t value, int bits);
// A typed text read as a hexadecimal value of that many bits; none when it is not a number.
std::optional<std::uint32_t> statusScan(const std::string& text, int bits);
