// The setup form's connection rules without the form: connectors placed as the form lays them out,
// the layer's own signal table deciding what may connect, the document showing what a drag did.

#include <gtest/gtest.h>

#include "KivLoI186/KivLoDrmI186.h"
#include "KivManager/eventsetup/KivSetupConnections.h"
#include "KivManager/eventsetup/KivSetupDoc.h"

namespace {

using Names = std::vector<KivSetupConnection>;

// Puts the connection model, the setup document and the signal layer together without a window.
// Member order matters: drm is built before canConnect, whose function asks it, and the
// constructor body runs once all four members exist, so it can place buttons and fill the model.
struct ConnectionsRig {
    ConnectionsRig() : model(KivRouteUnits::fromBaseUnits(8, 16)) {
        // Two pixels per dialog unit, each button the size of its bitmap.
        for (const KivConnectorPlace& place : setupConnectorPlaces())
            if (place.controlId != 0)
                model.place(model.findConnector(place.name), {place.x * 2, place.y * 2},
                            connectorBitmapSize(place.caption));
        // A new document already holds the connection imm to tron, so it is emptied first.
        // Otherwise the first drag from Go1 to TraceOn would remove that connection instead of
        // making it.
        document.change([](KivSetupContent& c) { c.connections.clear(); });
        model.rebuild(document.content());
    }
    KivPoint at(const char* name) { return model.centre(model.findConnector(name)); }
    // Plays a whole mouse drag: a press on the centre of one button, then a release on the centre
    // of the other. Whatever it connects or removes ends up in the document, where names() reads
    // it.
    void drag(const char* from, const char* to) {
        model.press(at(from), canConnect, document);
        model.release(at(to), canConnect, document);
    }
    Names names() { return document.content().connections; }

    KivLoDrmI186 drm{"T1:KivLoDrm"};
    // Empty names are turned away before the layer is asked. The arguments are ordered, source
    // first, which lets the model find out which of two buttons has to be the source.
    KivCanConnect canConnect = [this](const std::string& source, const std::string& sink) {
        return !source.empty() && !sink.empty() && drm.hasSignalBit(source.c_str(), sink.c_str()) != 0;
    };
    KivSetupDoc document{"T1"};
    KivSetupConnections model;
};

TEST(KivSetupConnectionsTest, DraggingConnectsAndDraggingTheSamePairAgainRemoves) {
    ConnectionsRig rig;
    // Building the rig changed the document, so the mark is cleared here; the later isModified()
    // check then proves that the drag itself set it.
    rig.document.setModifiedFlag(false);
    rig.drag("Go1", "TraceOn");
    EXPECT_EQ(rig.names(), (Names{{"imm", "tron"}}));
    EXPECT_TRUE(rig.document.isModified());
    EXPECT_FALSE(rig.model.dragging());
    rig.drag("Go1", "TraceOn");
    EXPECT_TRUE(rig.names().empty());
    // From the sink back to the source: the roles follow what the layer allows.
    rig.drag("TraceOn", "Go1");
    EXPECT_EQ(rig.names(), (Names{{"imm", "tron"}}));
    EXPECT_EQ(rig.model.connections().size(), 1u);
    // Nothing joins two sources, nor anything where the layer is missing.
    rig.drag("Go1", "CycleRead");
    // A null rule stands for the missing layer: the same press and release as in drag(), yet no
    // connection comes of it.
    rig.model.press(rig.at("Event1And"), nullptr, rig.document);
    rig.model.release(rig.at("Break1"), nullptr, rig.document);
    EXPECT_EQ(rig.names(), (Names{{"imm", "tron"}}));
}

TEST(KivSetupConnectionsTest, ACounterClockHasOneSourceTraceOnMany) {
    ConnectionsRig rig;
    rig.drag("CycleCycle", "Cntr1Clk");
    // The second source replaces the first at the counter clock, while TraceOn below collects both
    // e1 and e2.
    rig.drag("CycleFetch", "Cntr1Clk");
    EXPECT_EQ(rig.names(), (Names{{"fet", "c1clk"}}));
    rig.drag("Event1And", "TraceOn");
    rig.drag("Event2And", "TraceOn");
    EXPECT_EQ(rig.names(), (Names{{"fet", "c1clk"}, {"e1", "tron"}, {"e2", "tron"}}));
}

TEST(KivSetupConnectionsTest, AClickNearALineSelectsItAndCutRemovesIt) {
    ConnectionsRig rig;
    rig.drag("Go1", "TraceOn");
    const std::vector<KivPoint> line = rig.model.line(rig.model.connections()[0]);
    ASSERT_EQ(line.front().y, line.back().y) << "a straight line";
    // Both ends lie at the same height, so the middle of the line is a point on it and the
    // vertical offset of a click is its distance.
    const int x = (line.front().x + line.back().x) / 2;
    const int y = line.front().y;

    EXPECT_FALSE(rig.model.press({x, y + 20}, rig.canConnect, rig.document).repaint) << "20 pixels misses";
    EXPECT_EQ(rig.model.selected(), -1);
    // The reach ends just short of 20 pixels: 19 selects the line, 20 does not.
    EXPECT_TRUE(rig.model.press({x, y + 19}, rig.canConnect, rig.document).repaint);
    EXPECT_EQ(rig.model.selected(), 0);
    rig.model.press({x, y - 3}, rig.canConnect, rig.document);
    EXPECT_EQ(rig.model.selected(), -1) << "clicking the selected line again deselects it";
    // The press before this one deselected the line, and cut() works on the selected line, so it
    // has to be selected again. The last cut() returns false because nothing is selected any more.
    rig.model.press({x, y}, rig.canConnect, rig.document);
    EXPECT_TRUE(rig.model.cut(rig.document));
    EXPECT_TRUE(rig.names().empty());
    EXPECT_FALSE(rig.model.cut(rig.document));
}

TEST(KivSetupConnectionsTest, GrabbingAnEndOfTheSelectedLineDetachesIt) {
    ConnectionsRig rig;
    rig.drag("Go1", "TraceOn");
    const std::vector<KivPoint> line = rig.model.line(rig.model.connections()[0]);
    rig.model.press({(line.front().x + line.back().x) / 2, line.front().y}, rig.canConnect, rig.document);
    // With the line selected, a press on its source button takes that end off instead of starting
    // a new line. The connection leaves the document at the press, before any release.
    const KivSetupConnections::Press press = rig.model.press(rig.at("Go1"), rig.canConnect, rig.document);
    EXPECT_TRUE(press.dragStarted);
    EXPECT_EQ(rig.model.anchor(), rig.model.findConnector("TraceOn")) << "the drag starts at the other end";
    EXPECT_TRUE(rig.names().empty());
    rig.model.release({2, 600}, rig.canConnect, rig.document);
    EXPECT_TRUE(rig.names().empty()) << "dropped on empty space it stays removed";
    EXPECT_FALSE(rig.model.dragging());
}

TEST(KivSetupConnectionsTest, APressPreviewsWhatTheAnchorCanJoin) {
    ConnectionsRig rig;
    const KivSetupConnections::Press press = rig.model.press(rig.at("Go1"), rig.canConnect, rig.document);
    std::vector<std::string> sinks;
    for (const KivConnection& c : press.previews) {
        // Go1 has to be the source in each preview, so the names gathered from the sinks are the
        // full list of what it can join, in the order the model offers them.
        EXPECT_EQ(c.source, rig.model.findConnector("Go1"));
        sinks.push_back(rig.model.connector(c.sink).name);
    }
    EXPECT_EQ(sinks, (std::vector<std::string>{"Cntr1On", "Cntr2On", "TraceOn"}));
    EXPECT_TRUE(rig.model.press(rig.at("TraceOn"), nullptr, rig.document).previews.empty());
}

TEST(KivSetupConnectionsTest, ConnectionsWithUnknownNamesAreKeptButNotDrawn) {
    ConnectionsRig rig;
    rig.document.change([](KivSetupContent& c) {
        c.connections = {{"nosuch", "tron"}, {"cvr", "e3"}, {"imm", "tron"}};
    });
    // No view is attached to the document here, so the model learns of the change through this
    // call.
    rig.model.rebuild(rig.document.content());
    ASSERT_EQ(rig.model.connections().size(), 1u);
    // The drawn list no longer runs parallel to the document's: the cut must take the drawn one.
    const std::vector<KivPoint> line = rig.model.line(rig.model.connections()[0]);
    rig.model.press({(line.front().x + line.back().x) / 2, line.front().y}, rig.canConnect, rig.document);
    // The drawn line has index 0 in the model but index 2 in the document. Cutting by the model's
    // index would remove the nosuch entry and leave imm to tron behind.
    ASSERT_TRUE(rig.model.cut(rig.document));
    EXPECT_EQ(rig.names(), (Names{{"nosuch", "tron"}, {"cvr", "e3"}}));
}

} // namespace
