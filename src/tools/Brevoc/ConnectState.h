#pragma once
// What the connection module keeps once per process: the table of open connections, what the last
// connection found, the caller's window and log stream, and the messages and log of the running attempt.

#include "tools/Brevoc/ConnectOptions.h"

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvSync.h"

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

class ComProtocolDummy;

namespace brevoc {

constexpr const char* CONNECT_LOG_FILE = "OrvaneConnect.log";
// The level at which link modules' own log lines reach the link-log callback.
constexpr int LINK_LOG_LEVEL = 99;

struct ConnectionRow {
    IOrvCom* link = nullptr; // null: the row is free
    std::unique_ptr<ComProtocolDummy> protocol;
    std::unique_ptr<unsigned char[]> buffer;
    std::string text;
};

class ConnectState {
public:
    static constexpr int TABLE_ROWS = 10;

    ConnectState();
    ~ConnectState();

    // The caller's stream first, then the progress callback at `level`; the callback's answer, 1 when
    // the user cancelled.
    int message(const std::string& text, int level);
    // A message of the search at the current message level; a cancel sets the cancel flag. The cancel
    // flag afterwards.
    bool report(const std::string& text);
    // A link module's log line: the caller's stream, then the link-log callback.
    void linkMessage(const char* text);
    // Hands the link a log function that ends in linkMessage.
    void installLinkLog(IOrvCom* link);

    // The row whose link or protocol is `object`; null when none.
    ConnectionRow* findRow(const void* object);
    // The first free row; null when all are in use.
    ConnectionRow* freeRow();

    // The log file of one attempt, in the current folder; no file when it cannot be made.
    void openLog();
    void writeLog(const std::string& text);
    void closeLog();

    std::array<ConnectionRow, TABLE_ROWS> table;
    std::string lastSpecification;
    std::string emulatorName;
    int firmwareVersion = 0;
    int serialNumber = 0;
    std::string specificationText; // what GetConnectSpec hands out

    void* parentWindow = nullptr;
    std::ostream* logStream = nullptr;
    std::function<int(const char* text, int level)> progressCallback;
    std::function<void(const char* text, int level)> linkLogCallback;
    bool cancelled = false;
    int messageLevel = 1;
    ConnectOptions options;
    IOrvSync* currentSync = nullptr;

private:
    std::ofstream log_;
};

ConnectState& connectState();

} // namespace brevoc
