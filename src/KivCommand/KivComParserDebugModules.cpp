// The module commands of the maintenance set: PROBE, SWO, A2D, CHAN, WPT, VECT and INIT load the modules
// that live outside the program on first use, link them to the target and hand them the command text.

#include <cctype>
#include <cstdlib>
#include <string>

#include "KivCommand/InitLabelList.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivComParserDebugFrame.h"
#include "KivCommand/KivSwoBuiltin.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCmdInterpreter.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvEmuExtension.h"
#include "interfaces/IOrvPlugIn.h"
#include "interfaces/IOrvProtocol.h"

namespace {

// Compares just the first prefix.size() characters, so "/LIST=boot" matches "/list" and the caller
// decides what the rest means. A text shorter than the prefix never matches.
bool startsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// A module's answer: none is success, a text is the error, written after the command word.
std::int32_t reported(const char* error, const char* word, std::ostream& out) {
    // Success is the null pointer alone; an empty but non-null text still counts as an error and
    // gives -1.
    if (error == nullptr)
        return 1;
    out << word << " ERROR: " << error << '\n';
    return -1;
}

} // namespace

// Guards the pointer behind publishedChan(). The function-local static is built on first use, so
// it does not depend on the order in which global objects are initialised.
std::mutex& KivComParserDebug::publishedChanMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference, so callers both read and replace the one pointer shared by every parser
// object. Hold publishedChanMutex() for as long as the reference is in use.
IOrvPlugIn*& KivComParserDebug::publishedChan() {
    static IOrvPlugIn* chan = nullptr;
    return chan;
}

// Asks the broker source anew on each call and gives null when there is no source, no broker or no
// such object. The cast is unchecked, so interfaceName must name an interface derived from
// IOrvPlugIn. The result goes back through releaseModule.
IOrvPlugIn* KivComParserDebug::createModule(const char* interfaceName, const char* className) {
    IOrvAPI* broker = brokerSource_ != nullptr ? brokerSource_() : nullptr;
    if (broker == nullptr)
        return nullptr;
    return static_cast<IOrvPlugIn*>(broker->ObjectCreate(interfaceName, className, ""));
}

// Takes the member itself by reference and leaves it null, which is how the next command sees that
// the module has to be loaded again. A null module is accepted. Term is not called here: modules
// that need it must get it from the caller first.
void KivComParserDebug::releaseModule(IOrvPlugIn*& module) {
    IOrvAPI* broker = brokerSource_ != nullptr ? brokerSource_() : nullptr;
    if (module != nullptr && broker != nullptr)
        broker->ObjectRelease(module);
    module = nullptr;
}

// Without an emulator target the three names are still attached, each with null. Callers do this
// right after creating a module, before it gets its first command.
void KivComParserDebug::linkTargetObjects(IOrvPlugIn* module, KivTargetOrvEmu* orvEmu) {
    // The link objects cross into the module as the interfaces it knows them by.
    module->AttachInterface(
        "OrvCom", orvEmu != nullptr ? reinterpret_cast<IOrvInterface*>(orvEmu->getOrvCom()) : nullptr);
    module->AttachInterface("Emulator", orvEmu != nullptr ? orvEmu->getProtocol() : nullptr);
    module->AttachInterface("OrvEmu", orvEmu != nullptr ? reinterpret_cast<IOrvInterface*>(orvEmu->emulator())
                                                        : nullptr);
}

void KivComParserDebug::releaseModules() {
    // The interpreter is not an IOrvPlugIn, so it cannot go through releaseModule and is handed to
    // the broker directly.
    if (interpreter_ != nullptr) {
        if (IOrvAPI* broker = brokerSource_ != nullptr ? brokerSource_() : nullptr)
            broker->ObjectRelease(interpreter_);
        interpreter_ = nullptr;
    }
    if (swo_ != nullptr) {
        swo_->Term();
        releaseModule(swo_);
    }
    swoBuiltin_.reset();
    if (chan_ != nullptr) {
        chan_->Term();
        std::lock_guard lock(publishedChanMutex());
        // The slot is shared, so it is cleared only if it still holds this object's module; one
        // published by another parser stays. This comes before the release, so that a reader
        // taking the lock cannot pick up a released module.
        if (publishedChan() == chan_)
            publishedChan() = nullptr;
    }
    releaseModule(chan_);
    if (a2d_ != nullptr)
        a2d_->Term();
    releaseModule(a2d_);
    // A probe that belongs to the target is only forgotten here, because releasing it would take
    // it away from its owner.
    if (!probeIsTargets_)
        releaseModule(probe_);
    probe_ = nullptr;
    // The two extensions came from an emulator and not from the broker, so they go back to the
    // owner remembered when they were acquired: slot 0 for watchpoints, slot 1 for vector catch.
    if (wpt_ != nullptr && extensionOwner_[0] != nullptr)
        extensionOwner_[0]->ReleaseInterface(wpt_);
    if (vect_ != nullptr && extensionOwner_[1] != nullptr)
        extensionOwner_[1]->ReleaseInterface(vect_);
    wpt_ = nullptr;
    vect_ = nullptr;
}

// Tags are compared exactly, in lower case, and whatever matches none of them runs as INIT, so the
// caller must pass only tags of this group.
std::int32_t KivComParserDebug::executeModule(const std::string& tag, Frame& frame) {
    if (tag == "probe")
        return executeProbe(frame);
    if (tag == "swo")
        return executeSwo(frame);
    if (tag == "a2d")
        return executeA2d(frame);
    if (tag == "chan")
        return executeChan(frame);
    if (tag == "wpt" || tag == "vect")
        return executeEmuExtension(tag == "wpt", frame);
    return executeInit(frame);
}

// Works on either the target's probe or one loaded here; probeIsTargets_ tells which and decides
// whether it may be released. The module is loaded by whichever command comes first, with or
// without "/load".
std::int32_t KivComParserDebug::executeProbe(Frame& frame) {
    const std::string& text = frame.text;
    if (equalNoCase(text, "/unload")) {
        if (probeIsTargets_)
            frame.stream << "Cannot unload target probe module.\n";
        else
            releaseModule(probe_);
        return 1;
    }
    const bool load = equalNoCase(text, "/load");
    if (load && probe_ != nullptr) {
        if (!probeIsTargets_) {
            frame.stream << "PROBE module already loaded.\n";
            return 1;
        }
        // A module of the set's own is loaded over the target's, which stays the target's.
        probe_ = nullptr;
        probeIsTargets_ = false;
    }
    if (probe_ == nullptr) {
        probe_ = createModule("IOrvProbe", "OrvProbe");
        if (probe_ == nullptr) {
            frame.stream << "OrvProbe.dll cannot be loaded.\n";
            return -1;
        }
    }
    // "/load" is used up here and is not passed on to the module as a command.
    if (load)
        return 1;
    return reported(probe_->Execute(text.c_str(), &terminal_), "PROBE", frame.stream);
}

// The first command chooses between the built-in decoder ("kres") and the external module, and the
// choice holds until "/unload".
std::int32_t KivComParserDebug::executeSwo(Frame& frame) {
    const std::string& text = frame.text;
    if (equalNoCase(text, "/unload")) {
        if (swo_ != nullptr) {
            swo_->Term();
            // CHAN was given a pointer to this module, so it is detached before the release;
            // otherwise CHAN would keep a dangling pointer.
            if (chan_ != nullptr)
                chan_->AttachInterface("SWO", nullptr);
            releaseModule(swo_);
        }
        swoBuiltin_.reset();
        swoStarted_ = false;
        return 1;
    }
    if (!swoStarted_) {
        // Set before the attempt, so a load that failed is not tried again by each later command;
        // "/unload" clears the flag and allows a new try.
        swoStarted_ = true;
        if (equalNoCase(text, "kres")) {
            if (frame.orvEmu != nullptr)
                swoBuiltin_ = std::make_unique<KivSwoBuiltin>(*frame.orvEmu);
            return 1;
        }
        swo_ = createModule("IOrvSWO", "OrvSWO");
        if (swo_ != nullptr) {
            linkTargetObjects(swo_, frame.orvEmu);
            // Covers the case where CHAN was loaded first. In the other order executeChan attaches
            // the SWO module itself.
            if (chan_ != nullptr)
                chan_->AttachInterface("SWO", swo_);
            swo_->Init(0, 0);
        }
    }
    if (swo_ == nullptr && swoBuiltin_ == nullptr) {
        frame.stream << "SWO is not allowed for this target.\n";
        return -1;
    }
    return reported(swo_ != nullptr ? swo_->Execute(text.c_str(), &terminal_)
                                    : swoBuiltin_->execute(text.c_str(), &terminal_),
                    "SWO", frame.stream);
}

// Unlike SWO there is no started flag, so after a failed load the next command tries again.
std::int32_t KivComParserDebug::executeA2d(Frame& frame) {
    const std::string& text = frame.text;
    if (equalNoCase(text, "/unload")) {
        if (a2d_ != nullptr) {
            a2d_->Term();
            if (chan_ != nullptr)
                chan_->AttachInterface("A2D", nullptr);
            releaseModule(a2d_);
        }
        return 1;
    }
    if (a2d_ == nullptr) {
        a2d_ = createModule("IOrvA2D", "OrvA2D");
        if (a2d_ != nullptr) {
            linkTargetObjects(a2d_, frame.orvEmu);
            if (chan_ != nullptr)
                chan_->AttachInterface("A2D", a2d_);
        }
    }
    if (a2d_ == nullptr) {
        frame.stream << "A2D is not allowed for this target.\n";
        return -1;
    }
    return reported(a2d_->Execute(text.c_str(), &terminal_), "A2D", frame.stream);
}

std::int32_t KivComParserDebug::executeChan(Frame& frame) {
    const std::string& text = frame.text;
    if (equalNoCase(text, "/unload")) {
        if (chan_ != nullptr) {
            chan_->Term();
            // The list window must not reach a module that is going away.
            {
                std::lock_guard lock(publishedChanMutex());
                publishedChan() = nullptr;
            }
            releaseModule(chan_);
        }
        return 1;
    }
    if (chan_ == nullptr) {
        IOrvPlugIn* created = createModule("IOrvChan", "OrvChan");
        if (created != nullptr) {
            linkTargetObjects(created, frame.orvEmu);
            // Either pointer may still be null; a module loaded later attaches itself to CHAN.
            created->AttachInterface("SWO", swo_);
            created->AttachInterface("A2D", a2d_);
        }
        {
            // Published only after its links are attached, so a reader holding the lock never sees
            // a half-linked module. The block ends the lock before Execute, which therefore runs
            // without it.
            std::lock_guard lock(publishedChanMutex());
            publishedChan() = created;
        }
        chan_ = created;
    }
    if (chan_ == nullptr) {
        frame.stream << "CHAN is not allowed for this target.\n";
        return -1;
    }
    return reported(chan_->Execute(text.c_str(), &terminal_), "CHAN", frame.stream);
}

std::int32_t KivComParserDebug::executeEmuExtension(bool watchpoints, Frame& frame) {
    IOrvEmu* emulator = frame.orvEmu != nullptr ? frame.orvEmu->emulator() : nullptr;
    // A reference into the array, so assigning owner below updates the stored slot. In contrast,
    // held is a copy, and wpt_ or vect_ must be set separately.
    IOrvInterface*& owner = extensionOwner_[watchpoints ? 0 : 1];
    IOrvInterface* held =
        watchpoints ? static_cast<IOrvInterface*>(wpt_) : static_cast<IOrvInterface*>(vect_);
    if (equalNoCase(frame.text, "/unload")) {
        if (emulator != nullptr) {
            if (held != nullptr && owner != nullptr)
                owner->ReleaseInterface(held);
            if (watchpoints)
                wpt_ = nullptr;
            else
                vect_ = nullptr;
            owner = nullptr;
        }
        return 1;
    }
    if (held == nullptr && emulator != nullptr) {
        held = emulator->AcquireInterface(watchpoints ? "IOrvEmuWpt" : "IOrvEmuVect");
        // The emulator is remembered with the interface, so that the release goes to the object
        // that gave it out.
        owner = held != nullptr ? emulator : nullptr;
        if (watchpoints)
            wpt_ = static_cast<IOrvEmuWpt*>(held);
        else
            vect_ = static_cast<IOrvEmuVect*>(held);
    }
    if (held == nullptr) {
        frame.stream << (watchpoints ? "WPT is not allowed for this target.\n"
                                     : "Vector catch is not allowed for this target.\n");
        return -1;
    }
    // Command reports only true or false, so a failure gives -1 with no error text added here.
    const bool done = watchpoints ? wpt_->Command(frame.text.c_str(), &terminal_)
                                  : vect_->Command(frame.text.c_str(), &terminal_);
    return done ? 1 : -1;
}

// Leading options are cut off first, then the rest is either "@file" or the script text itself.
// The interpreter is created once and kept, with the emulator linked at creation and the terminal
// linked again on each command.
std::int32_t KivComParserDebug::executeInit(Frame& frame) {
    std::ostream& stream = frame.stream;
    if (interpreter_ == nullptr) {
        IOrvAPI* broker = brokerSource_ != nullptr ? brokerSource_() : nullptr;
        interpreter_ = broker != nullptr ? static_cast<IOrvCmdInterpreter*>(broker->ObjectCreate(
                                               "IOrvCmdInterpreter", "OrvCmdInterpreter", ""))
                                         : nullptr;
        if (interpreter_ == nullptr) {
            stream << "INIT is not available.\n";
            return -1;
        }
        if (frame.orvEmu != nullptr)
            interpreter_->Link("IOrvEmu", reinterpret_cast<IOrvInterface*>(frame.orvEmu->emulator()));
    }
    interpreter_->Link("IOrvTerminal", &terminal_);
    std::string text = frame.text;
    if (text.empty())
        return 1;

    bool check = false, list = false;
    std::string qualifier;
    while (!text.empty() && text[0] == '/') {
        std::size_t used = 0;
        if (startsNoCase(text, "/parse")) {
            check = true;
            used = 6;
        } else if (startsNoCase(text, "/list")) {
            list = true;
            used = 5;
            // Used when "/list" has no "=". With "/list=boot @a.txt", '=' is at 5 and end stops at
            // 10, so the qualifier is the 4 characters from 6, "boot"; skipBlanks then gives 11
            // and "@a.txt" remains.
            qualifier = "reset";
            if (used < text.size() && text[used] == '=') {
                std::size_t end = used + 1;
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
                    ++end;
                qualifier = text.substr(used + 1, end - used - 1);
                used = end;
            }
        } else {
            stream << "ERROR: Unknown option" << text << '\n';
            // An unknown option gives 0, apart from the -1 of a failed load or script, and nothing
            // is run, even if valid options came before it.
            return 0;
        }
        text.erase(0, skipBlanks(text, used));
    }

    std::string file;
    const bool hasFile = !text.empty() && text[0] == '@';
    if (hasFile) {
        if (text.size() > 1 && text[1] == '"') {
            // The search starts at 2, past @ and the opening quote. For @"my init.txt" the closing
            // quote is at 13, giving the 11 characters between; text after it is ignored. If it is
            // missing, the rest of the text is taken as the name after a warning.
            const std::size_t close = text.find('"', 2);
            if (close == std::string::npos) {
                stream << "WARNING: Expected closing \" in quoted file name.\n";
                file = text.substr(2);
            } else {
                file = text.substr(2, close - 2);
            }
        } else {
            // An unquoted name runs to the end of the text, blanks included.
            file = text.substr(1);
        }
    }
    // "/list" wins over "/parse" when both are given, and nothing is run. Without "@" the file
    // name passed on is empty.
    if (list)
        return listLabels(file, qualifier, frame);

    bool done = false;
    if (check)
        done = hasFile ? interpreter_->CheckFile(file.c_str(), "", &terminal_)
                       : interpreter_->CheckText(text.c_str(), &terminal_);
    else
        done = hasFile ? interpreter_->RunFile(file.c_str(), "", &terminal_)
                       : interpreter_->RunText(text.c_str(), &terminal_);
    // Done before the result is looked at, so a script that failed part way is followed by a
    // refresh too. "/parse" skips it.
    if (!check) {
        // The windows show what the script changed.
        if (KivKey<KivCommand> head{commandGate}) {
            head->execute("refresh", frame.input, frame.out);
            head->execute("refresh", frame.input, frame.out);
        }
    }
    if (!done) {
        const char* error = interpreter_->ErrorText();
        stream << "ERROR: " << (error != nullptr ? error : "") << '\n';
        return -1;
    }
    return 1;
}

// Needs interpreter_ to be loaded, which executeInit ensures before calling.
std::int32_t KivComParserDebug::listLabels(const std::string& file, const std::string& qualifier,
                                           Frame& frame) {
    std::ostream& stream = frame.stream;
    const char* plain = interpreter_->LabelList(file.c_str(), nullptr);
    // Written out before LabelList is called again, so the output does not depend on the first
    // text outliving the second call.
    stream << "Not qualified label list: " << (plain != nullptr ? plain : "") << '\n';
    const char* qualified = interpreter_->LabelList(file.c_str(), qualifier.c_str());
    // A null answer becomes an empty string, so a missing list prints as blank and the command
    // still returns 1.
    const std::string labels = qualified != nullptr ? qualified : "";
    stream << "A list of labels qualified by \"" << qualifier << "\": " << labels << '\n';

    writeInitLabels(labels, stream);
    return 1;
}
