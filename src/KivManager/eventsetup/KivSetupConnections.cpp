/*
 * Keeps the drawn connections as pairs of connector indexes and turns mouse presses and releases
 * into changes of that list and of the setup document. The form gives connectors their rectangles
 * through place, and rebuild then matches the document's signal names to placed connectors. press
 * either changes the selected line or sets anchor_ and starts a drag, and release ends the drag
 * and makes or removes a connection. Removals go through removeAt, which keeps the drawn list and
 * the document in step.
 */
#include "KivManager/eventsetup/KivSetupConnections.h"

#include <algorithm>
#include <strings.h>

#include "KivManager/eventsetup/KivSetupDoc.h"

KivSetupConnections::KivSetupConnections(const KivRouteUnits& units) : units_(units) {
    for (const KivConnectorPlace& place : setupConnectorPlaces())
        connectors_.push_back(std::make_unique<KivConnector>(
            place.name, place.controlId, place.inDirection, place.outDirection, place.inType, place.outType));
    // rects_ runs parallel to connectors_, and one index serves both. The entries start unplaced,
    // so they are neither hit nor drawn until place is called.
    rects_.resize(connectors_.size());
}

void KivSetupConnections::place(int index, KivPoint topLeft, KivPoint size) {
    rects_[static_cast<std::size_t>(index)] = {topLeft, size, true};
}

int KivSetupConnections::findConnector(const std::string& name) const {
    for (std::size_t i = 0; i < connectors_.size(); ++i)
        if (connectors_[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

KivPoint KivSetupConnections::centre(int index) const {
    const Rect& rect = rects_[static_cast<std::size_t>(index)];
    return {rect.topLeft.x + rect.size.x / 2, rect.topLeft.y + rect.size.y / 2};
}

int KivSetupConnections::connectorAt(KivPoint point) const {
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const Rect& rect = rects_[i];
        // Left and top edges belong to the rectangle, right and bottom do not: with left 10 and
        // width 20, x from 10 to 29 hits. Where rectangles overlap, the lower index wins.
        if (rect.placed && connectors_[i]->controlId != 0 && point.x >= rect.topLeft.x &&
            point.y >= rect.topLeft.y && point.x < rect.topLeft.x + rect.size.x &&
            point.y < rect.topLeft.y + rect.size.y)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<KivPoint> KivSetupConnections::line(int source, int sink) const {
    KivRoute route(units_);
    // The line leaves the source in its outDirection and reaches the sink by its inDirection, so
    // swapping the two arguments can give another route.
    return route.cutRoute(centre(source), connector(source).outDirection, centre(sink),
                          connector(sink).inDirection);
}

void KivSetupConnections::rebuild(const KivSetupContent& content) {
    connections_.clear();
    // The selection is an index into the old list and would point at some other connection after
    // the rebuild.
    selected_ = -1;
    for (const KivSetupConnection& stored : content.connections) {
        KivConnection drawn;
        for (std::size_t i = 0; i < connectors_.size(); ++i) {
            // Only connectors with a place can be drawn.
            if (!rects_[i].placed)
                continue;
            // The first placed connector with the name is kept for each role, and one connector
            // may serve as both if its two types match. Empty types are skipped so that they
            // cannot match an empty stored name.
            if (drawn.source < 0 && !connectors_[i]->outType.empty() &&
                connectors_[i]->outType == stored.source)
                drawn.source = static_cast<int>(i);
            if (drawn.sink < 0 && !connectors_[i]->inType.empty() && connectors_[i]->inType == stored.sink)
                drawn.sink = static_cast<int>(i);
        }
        if (drawn.source >= 0 && drawn.sink >= 0)
            connections_.push_back(drawn);
    }
}

void KivSetupConnections::removeAt(std::size_t index, KivSetupDoc& document) {
    // A copy is needed, since the erase below would invalidate a reference. selected_ is not
    // adjusted here; callers that hold a selection must reset it.
    const KivConnection gone = connections_[index];
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    // The document may hold connections that are not drawn, so the drawn list's index is not the
    // document's: the first entry with the same names goes.
    const KivSetupConnection names{connector(gone.source).outType, connector(gone.sink).inType};
    document.change([&](KivSetupContent& content) {
        auto at = std::find(content.connections.begin(), content.connections.end(), names);
        if (at != content.connections.end())
            content.connections.erase(at);
    });
}

KivSetupConnections::Press KivSetupConnections::press(KivPoint point, const KivCanConnect& canConnect,
                                                      KivSetupDoc& document) {
    Press result;
    const int under = connectorAt(point);
    if (under < 0) {
        int candidate = -1;
        // The distance must be below hitDistance, and of lines equally near the first one stays
        // the candidate.
        int best = KivRoute::hitDistance;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const int d = KivRoute::routeDistance(point, line(connections_[i]));
            if (d < best) {
                best = d;
                candidate = static_cast<int>(i);
            }
        }
        if (candidate < 0 && selected_ < 0)
            return result;
        // Clicking the selected line again deselects it, and so does a click away from all lines,
        // where candidate is -1.
        selected_ = candidate == selected_ ? -1 : candidate;
        result.repaint = true;
        return result;
    }
    if (selected_ >= 0) {
        const KivConnection chosen = connections_[static_cast<std::size_t>(selected_)];
        // Pressing on an end of the selected line picks that end up: the connection goes and the
        // opposite end becomes the anchor. With source 2 and sink 5, a press on 5 leaves 2 as the
        // anchor.
        if (under == chosen.source || under == chosen.sink) {
            removeAt(static_cast<std::size_t>(selected_), document);
            selected_ = -1;
            anchor_ = under == chosen.source ? chosen.sink : chosen.source;
            dragging_ = true;
            result.repaint = true;
            result.dragStarted = true;
            return result;
        }
    }
    anchor_ = under;
    // This must be worked out before the selection is cleared on the next line, or it would always
    // be false.
    result.repaint = selected_ >= 0;
    selected_ = -1;
    if (canConnect) {
        const KivConnector& from = connector(anchor_);
        for (std::size_t i = 0; i < connectors_.size(); ++i) {
            const int other = static_cast<int>(i);
            if (other == anchor_ || connectors_[i]->controlId == 0)
                continue;
            // The anchor is tried as the source first, the same preference that roles applies at
            // the drop, so a pair that works both ways is previewed as it will be made.
            if (canConnect(from.outType, connectors_[i]->inType))
                result.previews.push_back({anchor_, other});
            else if (canConnect(connectors_[i]->outType, from.inType))
                result.previews.push_back({other, anchor_});
        }
    }
    dragging_ = true;
    result.dragStarted = true;
    return result;
}

bool KivSetupConnections::roles(int from, int other, const KivCanConnect& canConnect,
                                KivConnection& connection) const {
    if (!canConnect || from < 0 || other < 0)
        return false;
    connection = {from, other};
    // The pair is turned round only if the anchor cannot be the source and the reverse is
    // accepted. If neither way works, the pair stays as it was and the last check returns false,
    // with connection already written.
    if (!canConnect(connector(from).outType, connector(other).inType) &&
        canConnect(connector(other).outType, connector(from).inType))
        connection = {other, from};
    return canConnect(connector(connection.source).outType, connector(connection.sink).inType);
}

bool KivSetupConnections::release(KivPoint point, const KivCanConnect& canConnect, KivSetupDoc& document) {
    if (!dragging_)
        return false;
    // The drag ends here whatever the drop brings, so a release over empty ground leaves no anchor
    // behind.
    dragging_ = false;
    const int from = anchor_;
    anchor_ = -1;
    KivConnection made;
    if (!roles(from, connectorAt(point), canConnect, made))
        return false;
    // A line detached by press is already out of the list, so dropping its end back on the same
    // connector normally draws it anew instead of removing it.
    if (auto same = std::find(connections_.begin(), connections_.end(), made); same != connections_.end()) {
        // Drawing a connection twice removes it.
        removeAt(static_cast<std::size_t>(same - connections_.begin()), document);
        return true;
    }
    const std::string& sink = connector(made.sink).inType;
    // The names are compared without regard to case. The loop runs backwards because removeAt
    // shifts the later entries down, and a forward loop would skip the one after each removal. It
    // must run before the new connection is added, or it would remove that one too.
    if (strcasecmp(sink.c_str(), "c1clk") == 0 || strcasecmp(sink.c_str(), "c2clk") == 0) {
        // A counter clock has one source only.
        for (std::size_t i = connections_.size(); i-- > 0;)
            if (connections_[i].sink == made.sink)
                removeAt(i, document);
    }
    connections_.push_back(made);
    const KivSetupConnection names{connector(made.source).outType, sink};
    document.change([&](KivSetupContent& content) { content.connections.push_back(names); });
    return true;
}

bool KivSetupConnections::cut(KivSetupDoc& document) {
    if (selected_ < 0)
        return false;
    // removeAt needs the index, so the selection is cleared afterwards; left as it was, it would
    // point at the next connection or past the end.
    removeAt(static_cast<std::size_t>(selected_), document);
    selected_ = -1;
    return true;
}
