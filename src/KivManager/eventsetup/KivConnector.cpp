/*
 * Keeps the fixed layout of the setup form's connectors and the pixel sizes of their bitmaps. The
 * table is built once, on the first call, and callers then share it by reference. A row's caption
 * is the key that connectorBitmapSize turns into pixels, whereas x and y are dialog units, so
 * position and size must be brought to one unit before they are combined.
 */
#include "KivManager/eventsetup/KivConnector.h"

#include <cassert>

KivConnector::KivConnector(std::string name_, int controlId_, std::uint32_t inDirection_,
                           std::uint32_t outDirection_, std::string inType_, std::string outType_)
    : inDirection(inDirection_), outDirection(outDirection_), inType(std::move(inType_)),
      outType(std::move(outType_)), controlId(controlId_), name(std::move(name_)) {
    // The checks read the members because the parameters have already been moved from. Only one
    // way round is tested: a direction with an empty type passes.
    assert(inDirection || inType.empty());
    assert(outDirection || outType.empty());
}

const std::vector<KivConnectorPlace>& setupConnectorPlaces() {
    static const std::vector<KivConnectorPlace> places = [] {
        const std::uint32_t R = DirRight;
        const std::uint32_t L = DirLeft;
        // A row gives name, control, caption and position, then the entry type with its sides,
        // then the exit type with its heading. An empty type goes with direction 0. The AND rows
        // fill both pairs, so "e1" takes lines from the left and sends its own to the right.
        std::vector<KivConnectorPlace> list = {
            {"CycleCycle", 1122, "CON-R", 37, 12, "", 0, "cycle", R},
            {"CycleFetch", 1107, "CON-R", 37, 22, "", 0, "fet", R},
            {"CycleRead", 1109, "CON-R", 37, 32, "", 0, "rd", R},
            {"CycleWrite", 1110, "CON-R", 37, 42, "", 0, "wr", R},
            {"CycleIORead", 1111, "CON-R", 37, 52, "", 0, "iord", R},
            {"CycleIOWrite", 1113, "CON-R", 37, 62, "", 0, "iowr", R},
            {"CycleIntAck", 1115, "CON-R", 37, 72, "", 0, "iack", R},
            {"AdrMatch1", 1126, "CON-R", 37, 97, "", 0, "am1", R},
            {"AdrMatch2", 1127, "CON-R", 37, 107, "", 0, "am2", R},
            {"AdrMatch3", 1128, "CON-R", 37, 118, "", 0, "am3", R},
            {"DataMatch1", 1117, "CON-R", 37, 142, "", 0, "dm1", R},
            {"DataMatch2", 1118, "CON-R", 37, 153, "", 0, "dm2", R},
            // The coverage source has no place on the form: a loaded connection from it is kept and
            // applied but not drawn.
            {"Cvr", 0, "", 0, 0, "", 0, "cvr", R},
            {"Ext", 1167, "CON-R", 37, 189, "", 0, "ext", R},
            {"Event1And", 1136, "AND-R", 83, 44, "e1", L, "e1", R},
            {"Event2And", 1138, "AND-R", 74, 70, "e2", L, "e2", R},
            {"Event3And", 1140, "AND-R", 65, 97, "e3", L, "e3", R},
            {"Cntr1On", 1142, "IN-ON-R", 196, 91, "c1on", L, "", 0},
            {"Cntr1Off", 1215, "IN-OFF-R", 196, 102, "c1off", L, "", 0},
            {"Cntr1Clk", 1217, "IN-CLK-R", 196, 113, "c1clk", L, "", 0},
            {"Cntr1Zero", 1219, "CON-R", 233, 113, "", 0, "c1zero", R},
            {"Cntr2On", 1226, "IN-ON-R", 196, 144, "c2on", L, "", 0},
            {"Cntr2Off", 1230, "IN-OFF-R", 196, 155, "c2off", L, "", 0},
            {"Cntr2Clk", 1232, "IN-CLK-R", 196, 166, "c2clk", L, "", 0},
            {"Cntr2Zero", 1235, "CON-R", 233, 167, "", 0, "c2zero", R},
        };
        static const char* const steps[] = {"Step1", "Step2", "Step3", "Step4",
                                            "Step5", "Step6", "Step7", "Step8"};
        static const char* const levels[] = {"seq1", "seq2", "seq3", "seq4", "seq5", "seq6", "seq7", "seq8"};
        static const int stepControls[] = {1155, 1234, 1238, 1241, 1243, 1245, 1247, 1249};
        // The three arrays run in parallel and must keep the same length and order. Steps stand 9
        // units apart in one row: Step1 at x 105, Step2 at 114, Step8 at 168.
        for (int i = 0; i < 8; ++i)
            list.push_back({steps[i], stepControls[i], "IN-D", 105 + 9 * i, 195, levels[i], DirUp, "", 0});
        const std::vector<KivConnectorPlace> rest = {
            {"Sequencer", 1250, "CON-U", 182, 195, "", 0, "seq", DirUp},
            {"TraceOn", 1270, "IN-ON-R", 262, 9, "tron", L, "", 0},
            {"TraceOff", 1274, "IN-OFF-R", 262, 22, "troff", L, "", 0},
            {"TraceFull", 1281, "CON-D", 301, 33, "", 0, "trfull", DirDown},
            {"TraceCntFull", 1282, "CON-D", 285, 33, "", 0, "ptc", DirDown},
            {"Break1", 1160, "STOPX", 297, 61, "break", L | DirUp, "", 0},
            {"Go1", 1147, "CON-R", 137, 9, "", 0, "imm", R},
        };
        // Appended after the steps, because the row order is the order in which connectors are
        // made.
        list.insert(list.end(), rest.begin(), rest.end());
        return list;
    }();
    return places;
}

KivPoint connectorBitmapSize(const std::string& caption) {
    if (caption == "AND-R")
        return {33, 24};
    if (caption == "IN-ON-R" || caption == "IN-OFF-R" || caption == "IN-CLK-R")
        return {20, 16};
    if (caption == "IN-D")
        return {11, 11};
    if (caption == "STOPX")
        return {32, 33};
    // The CON captions end here, as does any unknown or empty one, so a size of 16 by 16 does not
    // show that a connector is drawn.
    return {16, 16};
}
