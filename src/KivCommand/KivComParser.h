#pragma once
// The base of every command set: a table of descriptors compiled into matchers, a title for the help,
// and the gates to the target's evaluator, address universe and the target itself.
//
// A table is a null-terminated array of texts: "* ..." is a comment, "=..." a target filter that
// switches the following lines on or off by the target's selected-target name, anything else a
// descriptor. A set compiles its built-in table in its constructor, before any gate is connected, so
// filter lines only act on tables compiled later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivCommand.h"
#include "KivCommand/KivCommandDesc.h"
#include "KivCommand/KivCommandParams.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivCommandEval.h"
#include "KivManager/KivTarget.h"

class KivComParser;

// What the target hands every set of its chain when it links them.
struct KivCommandLinks {
    KivCommand* head = nullptr;
    KivCommandEval* eval = nullptr;
    CpuAddressUniverse* addrUniv = nullptr;
    KivTarget* target = nullptr;
};

class KivComParser : public KivCommand {
public:
    explicit KivComParser(std::string_view name);
    ~KivComParser() override;

    // Replaces the whole table; descriptors that do not compile are dropped. Always 0. Safe while
    // another thread dispatches: a running line finishes on the table it started with.
    std::int32_t addCommands(const char* const* table);

    std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) override;
    std::int32_t help(std::ostream* out, const char* filter) override;
    // The set's command code: tag without a leading '!'. 1 done, negative after a reported error.
    virtual std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                        std::ostream* out) = 0;

    // Connects the set's gates to the target's servers. Sets that bring their own gate of a base role
    // connect theirs instead, and sets with further gates connect them here as well.
    virtual void connectLinks(const KivCommandLinks& links);

    const std::string& title() const { return title_; }
    std::size_t descriptorCount() const;

    KivGate<KivCommandEval> evalGate;
    KivGate<CpuAddressUniverse> addrUnivGate;
    KivGate<KivTarget> targetGate;

protected:
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    using Table = std::vector<KivCommandDesc>;
    std::shared_ptr<const Table> table() const;

    mutable std::mutex tableMutex_;
    std::shared_ptr<const Table> table_;
    std::string title_;
};
