#pragma once
// The C3x form on a board the host reaches for the driver: port accesses, the ready wait and the scans
// go to the entries the host hands to `InitCom`. There is no board register on this form.

#include "C3xScForm.h"
#include "HostScanEntries.h"

#include <functional>

class C3xHostForm : public C3xScForm {
public:
    C3xHostForm() : C3xScForm(bus_, false) {}

    void setEntries(const c3x::HostEntries* entries) { bus_.setEntries(entries); }

    // The batched block transfer's view of the scan memory (given before every scan) and of each bit
    // translation while it collects.
    std::function<void(std::uint16_t* memory)> handScanMemory;
    std::function<void(const C3xScRequest& request, std::uint16_t* memory)> handXlat;

    // The register write the host's wait entry makes before each status read: its offset and value.
    static int* QueryWaitOutput(int* offset, std::uint16_t* value);

protected:
    int portSetup() override;
    int reset(C3xScRequest& request) override;
    int scan(C3xScRequest& request, std::uint16_t options) override;
    int revision(C3xScRequest& request) override;
    int irStatus(C3xScRequest& request, std::uint16_t options) override;
    int xlat(C3xScRequest& request) override;

private:
    c3x::HostBus bus_{true};
};
