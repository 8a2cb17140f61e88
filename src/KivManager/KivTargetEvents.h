#pragma once
// The complex-events engine of a module target, with what it needs of the target: the emulator it
// programs and the target's evaluator while the target is active. It is what the CPU layer asks before
// every run.

#include <memory>
#include <string>

#include "KivManager/KivTargetEngineEval.h"
#include "KivTrace/events/CevServEngine.h"
#include "orvemu/OrvEmuTargetPort.h"

class DefTree;
class IOrvEmu;
class KivEval;

class KivTargetEvents final : public OrvEmuComplexEvents {
public:
    KivTargetEvents();
    ~KivTargetEvents();
    KivTargetEvents(const KivTargetEvents&) = delete;
    KivTargetEvents& operator=(const KivTargetEvents&) = delete;

    CevServEngine& engine() { return engine_; }
    // The events description (taken over) and the target's setup description, which may give ids.
    bool load(std::unique_ptr<DefTree> description, const DefTree* setup, std::string& error) {
        return engine_.loadDefinition(std::move(description), setup, error);
    }
    void connect(IOrvEmu* emu) { engine_.connect(emu); }
    // The active target's evaluator; null at deactivation.
    void bind(KivEval* eval);

    bool setupChanged() override { return engine_.isModified(); }
    // As the line "activate" does: the edit boxes are read, then the setup goes in.
    bool activate(std::string& error) override { return engine_.execute("activate", error, 1) != 0; }
    void refresh() override { engine_.refresh(); }
    bool hasNonFullEditLink() override { return engine_.hasBreakLink(); }

private:
    KivTargetEngineEval evaluator_;
    CevServEngine engine_;
};
