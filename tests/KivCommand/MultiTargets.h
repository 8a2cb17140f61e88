#pragma once
// Targets of the target manager's table as the multi-CPU set sees them: active or not, with a "MultiFlag",
// a link whose name and "cpu" parameter put a module target in a start group, or a CPU layer that answers
// the group questions, and a command terminal that records the lines it is given (or refuses them while
// busy). One journal records, in order, every line queued and every group start.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FramedPeer.h"
#include "KivDrm/KivLoDrm.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "StubLoCpu.h"

using MultiJournal = std::vector<std::string>;

class JournalTerminal : public KivTargetTerminal {
public:
    JournalTerminal(std::string name, MultiJournal& journal) : name_(std::move(name)), journal_(journal) {}
    bool typeLine(const char* line) override {
        if (busy)
            return false;
        journal_.push_back(name_ + " " + line);
        return true;
    }
    bool busy = false;

private:
    std::string name_;
    MultiJournal& journal_;
};

// Answers the group questions with the group it is given (0: none, 'A' or 'B') and records group starts.
class JournalCpu : public StubLoCpu {
public:
    JournalCpu(std::string name, MultiJournal& journal)
        : StubLoCpu(name + ".cpu"), name_(name), journal_(journal) {}
    std::int32_t control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        if (code == 0x8002)
            return group == 'A' ? 1 : 0;
        if (code == 0x8001)
            return group == 'B' ? 1 : 0;
        if (code == KivLoCpu::MULTI_GO)
            journal_.push_back(name_ + " multi-go");
        return 0;
    }
    char group = 0;

private:
    std::string name_;
    MultiJournal& journal_;
};

class JournalDrm : public KivLoDrm {
public:
    JournalDrm(std::string name, MultiJournal& journal)
        : KivLoDrm(name + ".drm"), name_(name), journal_(journal) {}
    ~JournalDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t, std::uint32_t,
                          std::int32_t) override {
        if (kind == UserBreaks && op == 0)
            journal_.push_back(name_ + " user-breaks");
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return -1;
    }

private:
    std::string name_;
    MultiJournal& journal_;
};

// What a target of the table is made of; the target itself is the manager's.
struct MultiParts {
    MultiParts(const std::string& name, MultiJournal& journal, const char* linkName)
        : terminal(name, journal), cpu(name, journal), drm(name, journal), link(linkName) {}
    JournalTerminal terminal;
    JournalCpu cpu;
    JournalDrm drm;
    sim::FramedPeer link;
};

template <class Base> class MultiTargetOf : public Base {
public:
    MultiTargetOf(std::string_view name, const KivTargetKind& kind, MultiParts& parts) : Base(name, kind) {
        this->parts().terminal = &parts.terminal;
        this->parts().loCpu = &parts.cpu;
        this->parts().loDrm = &parts.drm;
        link_ = &parts.link;
    }
    ~MultiTargetOf() override {
        this->parts() = {};
        this->shutdown();
    }
    void setActiveNow(bool on) { this->setActive(on); }
    IOrvCom* getOrvCom() override { return link_; }

private:
    IOrvCom* link_;
};
using MultiModuleTarget = MultiTargetOf<KivTargetOrvEmu>;
using MultiPlainTarget = MultiTargetOf<KivTarget>;
