#pragma once
// The complex-events engine of one target: the setup a user builds on the layout an events description
// gives (control values, connected links, match lists), kept consistent with the description's
// conditions, programmed into the event hardware on activation, and read and written as EVT lines and
// .evt scripts. It holds no window: a window reads the objects, links and controls below and acts
// through the same operations as the EVT commands.

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KivTrace/events/CevLink.h"
#include "KivTrace/events/CevObject.h"
#include "core/DefTree.h"
#include "interfaces/CevServ.h"

class CevEval;
class IOrvEmu;
class IOrvEmuEvt;
class OrvEmuEvtProxy;

class CevServEngine final : public CevServ {
public:
    // Script lines are cut off by the format beyond this length.
    static constexpr std::size_t MaxScriptLine = 254;
    // A description that would make more objects than this is refused.
    static constexpr std::int64_t MaxObjects = 20000;
    // Scripts that load scripts: a file that loads itself must end.
    static constexpr int MaxLoadDepth = 8;

    CevServEngine();
    ~CevServEngine();
    CevServEngine(const CevServEngine&) = delete;
    CevServEngine& operator=(const CevServEngine&) = delete;

    // --- Description, binding, evaluator.
    // Builds the layout from the compiled events description (taken over) and, for hardware ids, the
    // target's setup description (not owned, may be null). False with the error text on a bad link.
    bool loadDefinition(std::unique_ptr<DefTree> description, const DefTree* setup, std::string& error);
    void freeLayout();
    // Binds the event hardware of the emulator; null leaves everything as it is.
    void connect(IOrvEmu* emu);
    void setEvaluator(CevEval* evaluator) { evaluator_ = evaluator; }
    CevEval* getEvaluator() const { return evaluator_; }
    IOrvEmuEvt* events() const { return events_; }
    // Single changes go to the hardware at once.
    bool isHardwareReady() const { return hardwareReady_; }
    const std::string& errorText() const { return errorText_; }

    // --- Programming the hardware.
    // Programs the whole setup. False with the emulator's error text when the events could not be
    // enabled; the setup then stays modified, so the next run tries again.
    bool activate(std::string& error);
    // False, with the emulator's error text in `error` when given, when the hardware stayed enabled.
    bool suspend(std::string* error = nullptr);
    void clear();

    // --- Values and links.
    // "on" and "yes" are 1, "off" and "no" 0, compared without regard to case: as an EVT line reads a
    // value, so does the commit of an edit box that holds one of them.
    static std::optional<std::uint32_t> wordValue(const std::string& text);
    bool commitEditBoxes(std::string& error);
    void setValue(std::int32_t index, const std::string& text, std::uint32_t value);
    bool assignValue(const std::string& name, const std::string& text, std::uint32_t value,
                     std::string& error);
    bool setLink(const std::string& input, const std::string& output, std::string& error);
    bool applyLink(std::int32_t link);
    // A link dragged with the mouse from one object and dropped on another: the first link between the
    // two, either way round, is toggled unless it is fixed. 0 when done or when there is nothing to do,
    // DropFailed when the hardware refused, else the option bits of an unavailable end.
    static constexpr std::uint32_t DropFailed = 0x80;
    std::uint32_t dropLink(std::int32_t from, std::int32_t over);

    // --- Matches.
    bool addMatch(const std::string& name, std::uint32_t flags, std::uint32_t low, const std::string& lowText,
                  std::uint32_t high, const std::string& highText, std::string& error);
    bool setMatches(std::int32_t index, std::int32_t count, const CevServMatch* entries);
    // The entries of a Match object, else null with count 0.
    const CevServMatch* getMatches(std::int32_t index, std::int32_t& count) const;

    // --- Queries.
    std::int32_t objectCount() const { return static_cast<std::int32_t>(objects_.size()); }
    std::int32_t linkCount() const { return static_cast<std::int32_t>(links_.size()); }
    const CevObject* getObject(std::int32_t index) const;
    const CevLink* getLink(std::int32_t index) const;
    std::uint16_t getObjectId(std::int32_t index) const;
    void getCommandName(const CevObject& object, std::string& name) const;
    // Empty for a bad index.
    void getObjectCommandName(std::int32_t index, std::string& name) const;
    // The first object from `start` on whose command name matches without regard to case and whose kind
    // is `kind` (-1: any); -1 when none does.
    std::int32_t findObject(const std::string& name, std::int32_t kind, std::int32_t start = 0) const;
    bool isMatch(const char* name) override;
    bool isInput(std::int32_t index) const;
    bool isOutput(std::int32_t index) const;
    bool isControl(std::int32_t index) const;
    bool isModified() const { return modified_; }
    bool isSuspended() const { return suspended_; }
    bool isChangeInRunAllowed() const { return changeInRunAllowed_; }
    void setDescription(const std::string& text) { descriptionText_ = text; }
    const std::string& getDescription() const { return descriptionText_; }
    void getExtent(std::int32_t& width, std::int32_t& height) const;
    // The object under a canvas point that a link can be dragged from or to; -1 when none.
    std::int32_t hitTest(std::int32_t x, std::int32_t y) const;
    // A connected link leads into a Break object from an object whose name has no "Full" in it.
    bool hasBreakLink() const;

    // --- Controls: the window creates them when it opens and destroys them when it closes.
    void createControls();
    void destroyControls();
    // The control of an object, which the window shows and types into (an edit box's text is read when
    // the edit boxes are committed); null for a bad index or an object without a control.
    CevControl* getControl(std::int32_t index);

    // --- Window: refresh counts redraw requests, which a window polls. Commands of the target's
    // threads refresh while the window reads on its own thread.
    void refresh() override { age_.fetch_add(1, std::memory_order_relaxed); }
    std::uint32_t age() const { return age_.load(std::memory_order_relaxed); }

    // A value text read with the evaluator: false with its error text. Without an evaluator every text
    // reads as 0.
    bool evaluate(const std::string& text, std::uint32_t& value, std::string& error) const;

    // --- EVT lines and scripts. `apply` 0 only validates.
    std::int32_t execute(const char* line, std::string& error, std::int32_t apply) override;
    bool runScript(std::istream& in, std::string& error, bool apply);
    bool loadScript(const std::string& file, std::string& error, bool apply);
    std::int32_t saveScript(std::ostream& out, std::int32_t header) override;

private:
    struct Snapshot;

    // Layout building.
    std::int64_t buildObjects(DefHandle container, DefHandle layout, std::int32_t self, bool counting,
                              std::int32_t& next);
    void makeCopy(DefHandle record, DefHandle layout, std::int32_t parent, std::int32_t index,
                  std::int32_t copy, std::int32_t count, std::uint32_t id);
    void placeObject(CevObject& object, DefHandle layout);
    void resolveConditions();
    bool buildLinks(bool counting, std::int64_t& count);
    bool linkTargets(const std::string& name, std::vector<std::int32_t>& copies);
    void takeHardwareIds(const DefTree& tree);
    std::string qualifiedName(const CevObject& object) const;

    // Conditions.
    bool evalConditions(const CevObject& object, DefHandle record) const;
    bool applyValueCond(std::int32_t index);
    void applyDisable(std::int32_t index, bool enabled);
    void propagate(std::int32_t index);
    void showValue(CevObject& object);

    // EVT lines.
    bool executeKeyword(const std::string& line, std::string& error, bool apply, bool& handled);
    bool executeMatch(std::int32_t match, const std::string& name, const std::string& rest,
                      std::string& error, bool apply);
    // A line that names an object: a match setting, a value, or the outputs linked to an input.
    bool executeObject(const std::string& line, const std::string& significant, std::string& error,
                       bool apply);
    // The number a value names; fits says whether it is one a setting can take.
    bool readObjectValue(const std::string& line, const std::string& name, const std::string& value,
                         bool apply, std::uint32_t& number, bool& fits, std::string& error);
    bool readComboValue(std::int32_t combo, const std::string& line, const std::string& name,
                        const std::string& value, bool apply, std::uint32_t& number, std::string& error);
    bool linkOutputs(const std::string& name, const std::string& value, std::string& error, bool apply);
    bool deleteLinks(const std::string& name, std::string& error, bool apply);
    void check(std::string& error) const;

    Snapshot snapshot() const;
    void restore(Snapshot&& saved);

    IOrvEmuEvt* events_ = nullptr;
    std::unique_ptr<OrvEmuEvtProxy> ownProxy_;
    std::unique_ptr<DefTree> description_;
    std::vector<CevObject> objects_;
    std::vector<CevLink> links_;
    std::string errorText_;
    bool modified_ = true;
    CevEval* evaluator_ = nullptr;
    bool suspended_ = false;
    std::string descriptionText_;
    bool changeInRunAllowed_ = false;
    bool hardwareReady_ = false;
    bool controlsCreated_ = false;
    std::atomic<std::uint32_t> age_ = 0;
    int loadDepth_ = 0;
};
