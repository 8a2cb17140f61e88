#pragma once
// The connections drawn on the setup form and the rules by which the mouse makes and removes them:
// which connector is under a point, which line a click selects, the roles of a dragged pair, and what a
// drop does to the drawn list and to the setup document. The form paints what this model holds.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivManager/eventsetup/KivConnector.h"
#include "KivManager/eventsetup/KivSetupArchive.h"
#include "KivManager/eventsetup/KivSetupRouting.h"

class KivSetupDoc;

// Whether the sink signal accepts the source signal; null while the debug-resource layer is not there.
using KivCanConnect = std::function<bool(const std::string& source, const std::string& sink)>;

struct KivConnection {
    int source = -1; // connector indexes
    int sink = -1;
    bool operator==(const KivConnection&) const = default;
};

class KivSetupConnections {
public:
    explicit KivSetupConnections(const KivRouteUnits& units);

    // The connectors in the form's order; a connector without a control has no place.
    std::size_t connectorCount() const { return connectors_.size(); }
    const KivConnector& connector(int index) const { return *connectors_[static_cast<std::size_t>(index)]; }
    // The connector's rectangle in form pixels, as its button lies.
    void place(int index, KivPoint topLeft, KivPoint size);
    int findConnector(const std::string& name) const;
    KivPoint centre(int index) const;
    // The placed connector under the point, -1 when none.
    int connectorAt(KivPoint point) const;

    const std::vector<KivConnection>& connections() const { return connections_; }
    int selected() const { return selected_; }
    bool dragging() const { return dragging_; }
    int anchor() const { return anchor_; }
    // The drawn line from the source's centre to the sink's centre.
    std::vector<KivPoint> line(int source, int sink) const;
    std::vector<KivPoint> line(const KivConnection& connection) const {
        return line(connection.source, connection.sink);
    }

    // The drawn connections of the document's, in order; names that no connector carries are not drawn.
    void rebuild(const KivSetupContent& content);

    struct Press {
        bool repaint = false; // the selection changed
        bool dragStarted = false;
        std::vector<KivConnection> previews; // the connections the anchor could make
    };
    // A left button press: selects a line, detaches the selected one by its end, or starts a drag.
    Press press(KivPoint point, const KivCanConnect& canConnect, KivSetupDoc& document);
    // The roles of a pair: the anchor the source, unless only the other way is allowed; false when
    // neither way is.
    bool roles(int anchor, int other, const KivCanConnect& canConnect, KivConnection& connection) const;
    // A release while dragging: connects, or removes a connection drawn twice. Whether the document
    // changed.
    bool release(KivPoint point, const KivCanConnect& canConnect, KivSetupDoc& document);
    // Removes the selected connection; whether there was one.
    bool cut(KivSetupDoc& document);

private:
    void removeAt(std::size_t index, KivSetupDoc& document);

    KivRouteUnits units_;
    std::vector<std::unique_ptr<KivConnector>> connectors_;
    struct Rect {
        KivPoint topLeft;
        KivPoint size;
        bool placed = false;
    };
    std::vector<Rect> rects_;
    std::vector<KivConnection> connections_;
    int selected_ = -1;
    bool dragging_ = false;
    int anchor_ = -1;
};
