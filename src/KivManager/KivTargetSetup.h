#pragma once
// The target-setup dialogs that a connection may ask: describing a new target (family, emulator,
// interface), choosing a processor or a configuration from a definition tree, the start-up choice and a
// start-up macro file. Window code answers them with its dialogs; a run without windows (or a test)
// answers through its own implementation. The program installs its implementation once; a target given
// one of its own uses that instead.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DefTree.h"

class ConfEdSource;

class KivTarget;
class KivTargetOrvEmu;

// The server address the setup dialog shows and gives back.
struct KivTargetSetupServer {
    std::string address;
    std::string port;
    bool useServer = false;
};

class KivTargetSetup {
public:
    virtual ~KivTargetSetup() = default;
    // The chosen record among `first` and its same-named followers; 0 when cancelled.
    virtual DefHandle selectProcessor(const DefTree& tree, DefHandle first) = 0;
    virtual DefHandle selectConfiguration(const DefTree& tree, DefHandle first) = 0;
    // The start-up choice at a connection: flags (0x8000 cancelled, 0x10 the configuration file has an
    // initialisation section) and that file. Without a dialog nothing is selected.
    virtual std::uint32_t selectStartup(KivTarget& target, std::string& file) {
        (void)target;
        file.clear();
        return 0;
    }
    // "Select Startup Macro": true with the chosen file, false when nothing was chosen.
    virtual bool selectStartupMacro(std::string_view title, std::string_view defaultFile,
                                    std::string& file) = 0;
    // The target setup dialog for a target without family or emulator: 1 when it ended with OK (the target
    // then connected with the choices and server holding what the dialog showed), 0 when cancelled, -1
    // when no dialog can be shown.
    virtual int setupTarget(KivTargetOrvEmu& target, const DefTree& config, KivTargetSetupServer& server) {
        (void)target;
        (void)config;
        (void)server;
        return -1;
    }

    // The emulator configuration editor titled `title` over the "ConfigParam" record of `definition`,
    // reading and writing the values through `source`: 1 when it ended with OK, 0 when cancelled, -1 when it
    // could not start (error then says why). Without an editor the configuration is taken as it stands.
    virtual int editEmulatorConfiguration(std::string_view title, const DefTree& definition, DefHandle record,
                                          ConfEdSource& source, std::string& error) {
        (void)title;
        (void)definition;
        (void)record;
        (void)source;
        (void)error;
        return 1;
    }

    // The program's implementation, null where none is installed.
    static KivTargetSetup* installed();
    static void install(KivTargetSetup* setup);
};
