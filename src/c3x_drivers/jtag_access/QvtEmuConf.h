#pragma once
// The box's identification and configuration: its two configuration images (main board, trace
// board), the main board's probed port and controller, the trace firmware and the option text. Each
// is read at most once and kept.

#include "IEmuHardware.h"

#include "interfaces/IOrvProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

class QvtEmuConf {
public:
    QvtEmuConf(IOrvProtocol* protocol, IEmuHardware* hardware) : protocol_(protocol), hardware_(hardware) {}

    void setProtocol(IOrvProtocol* protocol) { protocol_ = protocol; }

    const char* Kind() { return "QVTnet"; }                // 0
    std::uint32_t SerialNumber();                          // 1
    int BoardCount();                                      // 2
    const char* BoardName(int board);                      // 3
    int BoardRevision(int board);                          // 4
    const unsigned char* GetImage(int board, int* length); // 5
    int PropertyCount(int board);                          // 6
    const char* PropertyName(int board, int property);     // 7
    int PropertyValue(int board, int property);            // 8
    int FindProperty(const char* board, const char* name); // 9
    int OptionCount();                                     // 10
    const char* OptionName(int option);                    // 11
    int OptionValue(int option);                           // 12
    int FindOption(const char* name);                      // 13
    int Reserved(int, int, int) { return 0; }              // 14

private:
    const std::vector<unsigned char>& image(int index);
    bool readImage(int index, std::vector<unsigned char>& into);
    // The first letter of a text entry, upper-cased, as a position in the alphabet; -1 without one.
    int letter(int index, const char* entry);
    int traceModel();
    void probeMainBoard();
    int traceFirmware();
    // Where option i's name starts in the option text; -1 when there is none.
    int optionAt(int option);

    IOrvProtocol* protocol_;
    IEmuHardware* hardware_;
    bool imageRead_[2] = {false, false};
    std::vector<unsigned char> images_[2];
    int traceModel_ = -1;
    int portKind_ = -1;
    int controller_ = -1;
    int traceFirmware_ = -1;
    int optionCount_ = -1;
    std::string options_;
};
