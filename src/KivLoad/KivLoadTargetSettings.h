#pragma once
// The two settings of a target that the load window shows beside the load: the virtual-I/O style and
// the flash programming options. The window keeps neither; it shows what the target's virtual-I/O
// object and flash access hold and hands the user's changes to them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IOrvTerminal;

// The target's virtual-I/O object: a command ("enable", "enable <style>", "disable", or null for the
// status) with its output going to the terminal; null on success, else the error text.
class IKivLoadVio {
public:
    virtual ~IKivLoadVio() = default;
    virtual const char* Execute(const char* command, IOrvTerminal* output) = 0;
};

// The target's flash access and the parameters of its flash module.
class IKivLoadFlashSettings {
public:
    virtual ~IKivLoadFlashSettings() = default;
    virtual bool getFlashEnable() = 0;
    virtual void setFlashEnable(bool on) = 0;
    virtual std::string getFlashOptions() = 0;
    // Empty when taken, else why the options were refused (they stay as they were).
    virtual std::string setFlashOptions(const std::string& options) = 0;
    virtual std::int32_t getErasePolicy() = 0;
    virtual void setErasePolicy(std::int32_t policy) = 0;
    // The flash module's own parameters.
    virtual bool ParamSet(const char* name, const char* value) = 0;
    virtual bool ParamGetValue(const char* name, std::string& value) = 0;
};

class KivLoadTargetSettings {
public:
    struct Policy {
        std::string name;
        std::int32_t policy;
    };

    // "Style:" list; index -1 until the list is filled.
    std::vector<std::string> styles;
    int styleIndex = -1;
    bool vioAvailable = false;
    std::uint32_t lastVioAge = 1;
    // The text of the VIO status box.
    std::string vioStatus;

    bool flashEnable = false;
    std::string flashOptions;
    // Why the options last edited were refused; empty when they were taken.
    std::string flashRefusal;
    std::vector<Policy> policies;
    int policyIndex = -1;

    // Set up once the window's gates are connected: the style list from the virtual-I/O object, the
    // flash fields from the flash access and the erase policies its module accepts. Either may be null.
    void setUp(IKivLoadVio* vio, IKivLoadFlashSettings* flash);
    // The status of the virtual I/O into vioStatus; with select, the style it names becomes the selected.
    void showVioStatus(IKivLoadVio* vio, bool select);
    // The user chose a style: empty on success, else the error text (the previous style is selected again).
    std::optional<std::string> selectStyle(int index, IKivLoadVio* vio);
    // The target's state age over the VIO categories: a newer one shows the status again.
    void refresh(IKivLoadVio* vio, std::uint32_t age);

    // The flash step of every tick. optionsEdited is the options box's text when the user edited it
    // since the last tick. True when enable or the policy changed and the window must show its settings.
    bool flashTick(IKivLoadFlashSettings* flash, const std::optional<std::string>& optionsEdited);
    void flashEnableClicked(bool on, IKivLoadFlashSettings* flash);
    void policySelected(int index, IKivLoadFlashSettings* flash);
    // At destruction: the window's flash fields back to the flash access.
    void writeBack(IKivLoadFlashSettings* flash) const;

    static constexpr std::uint32_t vioStateMask = 0x280;
    static constexpr const char* noVio = "VIO is not available for this type of target";

private:
    int policyEntry(std::int32_t policy) const;
};
