// Stand-ins for the modules that live outside the program: probe, SWO, analog acquisition, channels and
// the command interpreter. Each records what it is given and answers through its terminal, so that a
// test sees links, start-up and commands in the command's output.
//
// A plug-in module answers "fail <text>" with the error text <text>, "links" with the names it holds
// linked, and any other command with "<class>: <command>" plus the number of Init calls so far.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "interfaces/IOrvCmdInterpreter.h"
#include "interfaces/IOrvPlugIn.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

void writeTo(IOrvInterface* output, const std::string& text) {
    if (output != nullptr && std::strcmp(output->InterfaceName(), "IOrvTerminal") == 0)
        static_cast<IOrvTerminal*>(output)->Write(text.data(), static_cast<int>(text.size()));
}

std::string linkList(const std::map<std::string, bool>& links) {
    std::string text;
    for (const auto& [name, present] : links)
        text += name + (present ? "=set " : "=none ");
    return text;
}

template <class Base> class PlugInStandIn : public Base {
public:
    const char* InterfaceName() override { return STAND_IN_INTERFACE; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return STAND_IN_CLASS; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    bool AttachInterface(const char* name, IOrvInterface* object) override {
        links_[name != nullptr ? name : ""] = object != nullptr;
        return true;
    }
    const char* Init(std::intptr_t, std::intptr_t) override {
        ++inits_;
        return nullptr;
    }
    void Term() override {}
    const char* Execute(const char* command, IOrvInterface* output) override {
        const std::string text = command != nullptr ? command : "";
        if (text.rfind("fail ", 0) == 0) {
            error_ = text.substr(5);
            return error_.c_str();
        }
        if (text == "links")
            writeTo(output, linkList(links_) + "\n");
        else
            writeTo(output,
                    std::string(STAND_IN_CLASS) + ": " + text + " (init " + std::to_string(inits_) + ")\n");
        return nullptr;
    }
    int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved11() override { return 0; }
    void Reserved12() override {}
    void OnEvent(int, void*) override {}
    virtual ~PlugInStandIn() = default;

private:
    std::map<std::string, bool> links_;
    int inits_ = 0;
    std::string error_;
};

// The probe serves a target's connection as well as the PROBE command; it connects to whatever it is
// offered and lends no layer, so the target reaches its link as without a probe.
class ProbeStandIn : public PlugInStandIn<IOrvProbe> {
public:
    int Attach(const char*, void*) override { return 1; }
    int Connect(const char*, int, int, int) override { return 1; }
};

// Reads its label lists from the script itself: the first line that holds no "=" is the list without
// qualifier, a line "<qualifier>=<list>" the list of that qualifier. Texts that begin with "bad" fail.
class InterpreterStandIn : public IOrvCmdInterpreter {
public:
    const char* InterfaceName() override { return "IOrvCmdInterpreter"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvCmdInterpreter"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    bool Link(const char* name, IOrvInterface* object) override {
        links_[name != nullptr ? name : ""] = object != nullptr;
        return true;
    }
    const char* ErrorText() override { return error_.c_str(); }
    bool CheckFile(const char* file, const char*, IOrvInterface* output) override {
        return file_("check", file, output);
    }
    bool RunFile(const char* file, const char*, IOrvInterface* output) override {
        return file_("run", file, output);
    }
    bool CheckText(const char* text, IOrvInterface* output) override { return text_("check", text, output); }
    bool RunText(const char* text, IOrvInterface* output) override { return text_("run", text, output); }
    const char* LabelList(const char* file, const char* qualifier) override {
        list_.clear();
        std::ifstream in(file != nullptr ? file : "");
        const std::string prefix = qualifier != nullptr ? std::string(qualifier) + "=" : "";
        for (std::string line; std::getline(in, line);) {
            if (qualifier == nullptr && line.find('=') == std::string::npos) {
                list_ = line;
                break;
            }
            if (qualifier != nullptr && line.rfind(prefix, 0) == 0) {
                list_ = line.substr(prefix.size());
                break;
            }
        }
        return list_.c_str();
    }
    virtual ~InterpreterStandIn() = default;

private:
    bool file_(const char* how, const char* file, IOrvInterface* output) {
        std::ifstream in(file != nullptr ? file : "");
        if (!in) {
            error_ = std::string("cannot open ") + (file != nullptr ? file : "");
            return false;
        }
        writeTo(output, std::string(how) + " file " + file + " [" + linkList(links_) + "]\n");
        return true;
    }
    bool text_(const char* how, const char* text, IOrvInterface* output) {
        const std::string command = text != nullptr ? text : "";
        if (command.rfind("bad", 0) == 0) {
            error_ = "syntax error in " + command;
            return false;
        }
        writeTo(output, std::string(how) + " text " + command + " [" + linkList(links_) + "]\n");
        return true;
    }

    std::map<std::string, bool> links_;
    std::string error_, list_;
};

void registerClasses(OrvAPIBase& record) {
#if defined(STAND_IN_INTERPRETER)
    registerClass<InterpreterStandIn, IOrvCmdInterpreter>(record, "IOrvCmdInterpreter", "OrvCmdInterpreter");
#elif defined(STAND_IN_PROBE)
    registerClass<ProbeStandIn, IOrvProbe>(record, STAND_IN_INTERFACE, STAND_IN_CLASS);
#else
    registerClass<PlugInStandIn<IOrvPlugIn>, IOrvPlugIn>(record, STAND_IN_INTERFACE, STAND_IN_CLASS);
#endif
}

} // namespace

ORV_MODULE_RECORD(registerClasses)
