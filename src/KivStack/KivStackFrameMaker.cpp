/*
 * Builds an unwinder from its class name and connects it to the servers it reads from. The name
 * selects a table row, whose function constructs the object, connects the gates common to the
 * listed classes and adds what a particular class needs. The caller owns the result through the
 * base pointer, and an unknown name gives null.
 */
#include "KivStack/KivStackFrameMaker.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivStack/KivStackFrame186.h"
#include "KivStack/KivStackFrameARM.h"
#include "KivStack/KivStackFrameC166.h"
#include "KivStack/KivStackFrameC3x.h"
#include "KivStack/KivStackFrameC50.h"
#include "KivStack/KivStackFrameCR16.h"
#include "KivStack/KivStackFrameCR32.h"
#include "KivStack/KivStackFrameTricore.h"
#include "KivStack/KivStackFrameZ8.h"
#include "KivSym/KivSymBase.h"

namespace {

// A null server leaves the gate as it was, so links may be filled in only partly.
template <class T> void connect(KivGate<T>& gate, T* server) {
    if (server != nullptr)
        gate.connect(server);
}

// Every family's unwinder has the base's gates and one gate each to the memory and the CPU layer.
template <class Unwinder, class... Extra>
std::unique_ptr<Unwinder> made(const KivStackFrameRequest& request, const KivStackFrameLinks& links,
                               Extra... extra) {
    // Extra arguments follow the name and stack specification, so a listed class must have a
    // constructor that takes them in this order.
    auto unwinder = std::make_unique<Unwinder>(request.name, request.stackSpec, extra...);
    connect(unwinder->stateGate(), links.state);
    connect(unwinder->symGate(), links.symbols);
    connect(unwinder->memGate(), links.memory);
    connect(unwinder->cpuGate(), links.cpu);
    // The concrete type is returned so that the family makers can still reach members the base
    // class lacks.
    return unwinder;
}

template <class Unwinder>
std::unique_ptr<KivStackFrame> make(const KivStackFrameRequest& request, const KivStackFrameLinks& links) {
    // Converts to the base pointer, which gives the plain families the one signature the table
    // needs.
    return made<Unwinder>(request, links);
}

std::unique_ptr<KivStackFrame> make186(const KivStackFrameRequest& request, const KivStackFrameLinks& links) {
    auto unwinder = made<KivStackFrame186>(request, links);
    unwinder->setModuleNumbering(request.moduleNumbering);
    return unwinder;
}

std::unique_ptr<KivStackFrame> makeC50(const KivStackFrameRequest& request, const KivStackFrameLinks& links) {
    // The variant goes in at construction because the constructor chooses the register numbers
    // from it.
    auto unwinder = made<KivStackFrameC50>(request, links, request.variant);
    // The code gate is separate from the memory gate connected above, so prologue and return words
    // can come from another server than stack words.
    connect(unwinder->codeGate(), links.code);
    return unwinder;
}

struct Registered {
    const char* className;
    std::unique_ptr<KivStackFrame> (*make)(const KivStackFrameRequest&, const KivStackFrameLinks&);
};

// One row per unwinder class.
constexpr Registered registered[] = {
    {"KivStackFrameARM", &make<KivStackFrameARM>},
    {"KivStackFrame186", &make186},
    {"KivStackFrameC3x", &make<KivStackFrameC3x>},
    {"KivStackFrameCR32", &make<KivStackFrameCR32>},
    {"KivStackFrameCR16", &make<KivStackFrameCR16>},
    {"KivStackFrameC166", &make<KivStackFrameC166>},
    {"KivStackFrameTricore", &make<KivStackFrameTricore>},
    {"KivStackFrameZ8", &make<KivStackFrameZ8>},
    {"KivStackFrameC50", &makeC50},
};

const Registered* find(std::string_view className) {
    // Compares the whole name, case included; the row returned lies in the constant table and
    // stays valid.
    for (const Registered& row : registered)
        if (className == row.className)
            return &row;
    return nullptr;
}

} // namespace

std::unique_ptr<KivStackFrame> makeStackFrame(std::string_view className, const KivStackFrameRequest& request,
                                              const KivStackFrameLinks& links) {
    const Registered* row = find(className);
    // Only the class name is checked here; null links do not make the call fail.
    return row != nullptr ? row->make(request, links) : nullptr;
}

bool isStackFrameRegistered(std::string_view className) {
    return find(className) != nullptr;
}
