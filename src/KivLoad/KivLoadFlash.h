#pragma once
// The target's flash access as a program load uses it: before each load it may apply its settings, run
// the "beforeload" macro and refuse, after it completes what is outstanding, and for the time of a load
// its programmer writes its log and errors to the load's terminal. A target without flash access lets
// every load go on.
//
// The target's own flash access class is reached through KivLoadFlashOf<>, which forwards to the
// members it offers:
//
//     KivLoadFlashOf<TargetFlashAccess> flash(target.flashAccess());
//     servers.setFlash(&flash);

#include <string>

#include "interfaces/IOrvTerminal.h"

class IKivLoadFlash {
public:
    virtual ~IKivLoadFlash() = default;
    // False refuses the load; the reason is lastError() until the next call.
    virtual bool beforeLoad() = 0;
    // Completes what the load left outstanding; false, with the reason in lastError(), when that failed.
    virtual bool afterLoad(bool succeeded) = 0;
    virtual std::string lastError() = 0;
    virtual void setTerminal(IOrvTerminal* terminal) = 0;
    virtual void clearTerminal() = 0;
    // True from a beforeLoad that prepared a load into flash to its afterLoad: the programmer holds back
    // what it writes until then.
    virtual bool loadsIntoFlash() = 0;
};

template <class Flash> class KivLoadFlashOf final : public IKivLoadFlash {
public:
    explicit KivLoadFlashOf(Flash& flash) : flash_(flash) {}
    bool beforeLoad() override { return flash_.beforeLoad(); }
    bool afterLoad(bool succeeded) override { return flash_.afterLoad(succeeded); }
    std::string lastError() override { return flash_.getLastError(); }
    void setTerminal(IOrvTerminal* terminal) override { flash_.setTerminal(terminal); }
    void clearTerminal() override { flash_.clearTerminal(); }
    bool loadsIntoFlash() override { return flash_.isFlashLoadActive(); }

private:
    Flash& flash_;
};
