// Scan records are read back from configurations the user saved: any texts for the three scans must
// be analysed without harm.
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/OrvJtagUtil.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three lines: the scan after reset, the instruction registers, the scan in BYPASS; a fourth line,
    // when there is one, lists instruction register lengths of the geometry.
    std::string lines[4];
    int line = 0;
    for (size_t i = 0; i < size && line < 4; ++i) {
        if (data[i] == '\n')
            ++line;
        else
            lines[line].push_back(char(data[i]));
    }
    std::vector<int> lengths;
    for (char c : lines[3])
        lengths.push_back(c & 0x3F);
    OrvJtagCfg cfg;
    JtagCfgRecord* jtag = cfg.AddRecord(cfg.GetRoot(), "JTAG", -1);
    JtagCfgRecord* scan = cfg.AddRecord(jtag, "JTAGScan", -1);
    cfg.SetText(scan, "DROnReset", lines[0].c_str(), 0);
    cfg.SetText(scan, "IR1", lines[1].c_str(), 0);
    cfg.SetText(scan, "DROnBypass", lines[2].c_str(), 0);
    OrvJtagUtil util;
    util.analyse(&cfg, jtag, lengths);
    return 0;
}
