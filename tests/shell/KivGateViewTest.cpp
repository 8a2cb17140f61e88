/*
 * Opens the tree of servers and gates in both of its modes and checks its rows, its live updates
 * and what a drop does to a connection. The views are handed no list: a server or gate made in a
 * test turns up in them by being constructed, so its row is looked up by name. Drops are played as
 * plain Qt events sent to the viewport, and the question they raise is answered through
 * ui::Responder, set up beforehand. Where a test keeps its servers and gates to the end, the views
 * are declared after them and so go first.
 */
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

#include "core/KivGate.h"
#include "shell/KivGateView.h"
#include "shell/KivGuiManager.h"
#include "ui/Responder.h"

#include "WaitFor.h"

namespace {

class DemoServer : public KivServer {
public:
    using KivServer::KivServer;
    // Shuts down while the object is still a whole DemoServer; in the base destructor this class's
    // part would already be gone.
    ~DemoServer() { shutdown(); }
};

// The view with its drag source open to the test.
class ProbedGateView : public KivGateView {
public:
    using KivGateView::mimeData;
};

class KivGateViewTest : public ::testing::Test {
protected:
    // The view must be shown and its events run before a test uses it, because the item rectangles
    // that dragAndDrop aims at come from the laid out tree. The caller owns the view.
    std::unique_ptr<ProbedGateView> open(int mode) {
        auto view = std::make_unique<ProbedGateView>();
        view->setMode(mode);
        view->resize(500, 900);
        view->show();
        runEventsFor(10);
        return view;
    }

    // Matches a row by its name followed by two spaces: "ViewUsedSrv" finds "ViewUsedSrv  1 conns"
    // but would pass over "ViewUsedSrv2  0 conns". Only the rows directly under the first root are
    // searched; the result is null when there is no root or no match.
    static QTreeWidgetItem* find(KivGateView& view, const std::string& start) {
        QTreeWidgetItem* root = view.topLevelItem(0);
        for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
            if (root->child(i)->text(0).toStdString().rfind(start + "  ", 0) == 0)
                return root->child(i);
        }
        return nullptr;
    }

    // Sends a drag of the name in the format over the item, then drops it there; true when the drag
    // over the item was accepted.
    static bool dragAndDrop(KivGateView& view, QTreeWidgetItem* item, const QString& format,
                            const std::string& name) {
        // visualItemRect answers in viewport coordinates, so the item has to be scrolled into view
        // before a point is taken from it.
        view.scrollToItem(item);
        QPoint at = view.visualItemRect(item).center();
        // The events hold only a pointer to the data, so it has to outlive all three of them.
        QMimeData data;
        data.setData(format, QByteArray::fromStdString(name));
        // Entering makes the view the drag's target, which the later events are delivered to.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts refused, so a true result can only come from the view accepting the move.
        move.setAccepted(false);
        QApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent even after a refused move, so the caller can also check that it changed
        // nothing.
        QApplication::sendEvent(view.viewport(), &drop);
        return move.isAccepted();
    }
};

TEST_F(KivGateViewTest, TreesListServersWithTheirGatesAndGatesWithTheirServer) {
    DemoServer lonely("ViewLonelySrv"), used("ViewUsedSrv");
    KivGate<DemoServer> free("ViewFreeGate"), bound("ViewBoundGate");
    bound.connect(&used);

    auto servers = open(KivGateView::ServerMode);
    EXPECT_EQ(servers->topLevelItem(0)->text(0), "Servers:");
    EXPECT_TRUE(servers->topLevelItem(0)->isExpanded());
    QTreeWidgetItem* none = find(*servers, "ViewLonelySrv");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(0), "ViewLonelySrv  0 conns");
    EXPECT_EQ(none->childCount(), 0);
    QTreeWidgetItem* one = find(*servers, "ViewUsedSrv");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->text(0), "ViewUsedSrv  1 conns");
    ASSERT_EQ(one->childCount(), 1);
    EXPECT_EQ(one->child(0)->text(0), "ViewBoundGate");
    EXPECT_FALSE(one->isExpanded());
    // Items are in byte order of their names, and each carries its name's index in the shared list.
    QTreeWidgetItem* root = servers->topLevelItem(0);
    // The strict comparison also rules out two neighbouring rows of the same name.
    for (int i = 1; i < root->childCount(); ++i) {
        const auto& names = KivGateView::names();
        EXPECT_LT(names.at(root->child(i - 1)->data(0, Qt::UserRole).toInt()),
                  names.at(root->child(i)->data(0, Qt::UserRole).toInt()));
    }

    auto gates = open(KivGateView::GateMode);
    EXPECT_EQ(gates->topLevelItem(0)->text(0), "Gates:");
    QTreeWidgetItem* unconnected = find(*gates, "ViewFreeGate");
    ASSERT_NE(unconnected, nullptr);
    EXPECT_EQ(unconnected->text(0), "ViewFreeGate  0 refs, 0 locks");
    EXPECT_EQ(unconnected->childCount(), 0);
    QTreeWidgetItem* connected = find(*gates, "ViewBoundGate");
    ASSERT_NE(connected, nullptr);
    ASSERT_EQ(connected->childCount(), 1);
    EXPECT_EQ(connected->child(0)->text(0), "ViewUsedSrv");
}

TEST_F(KivGateViewTest, OpenWindowFollowsNewAndRemovedServersWithinASecondOrSo) {
    auto view = open(KivGateView::ServerMode);
    auto server = std::make_unique<DemoServer>("ViewLateSrv");
    // The view is not told to refresh here; the row has to come by the view's own doing while
    // waitFor waits.
    EXPECT_TRUE(waitFor([&] { return find(*view, "ViewLateSrv") != nullptr; }));
    server.reset();
    EXPECT_TRUE(waitFor([&] { return find(*view, "ViewLateSrv") == nullptr; }));
}

TEST_F(KivGateViewTest, DroppingAGateOnAServerConnectsItAfterTheQuestion) {
    DemoServer first("ViewFirstSrv"), second("ViewSecondSrv");
    KivGate<DemoServer> gate("ViewDragGate"), other("ViewOtherGate");
    gate.connect(&first); // the gate learns its type
    other.connect(&first);
    auto servers = open(KivGateView::ServerMode);

    // A gate on a gate is refused before any question.
    auto gates = open(KivGateView::GateMode);
    EXPECT_FALSE(
        dragAndDrop(*gates, find(*gates, "ViewOtherGate"), KivGateView::gateFormat(), "ViewDragGate"));
    EXPECT_EQ(gate.connectedServer(), &first);

    // Cancel changes nothing.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& request) {
        EXPECT_EQ(request.caption, "About to connect:");
        EXPECT_EQ(request.text, "ViewDragGate to server ViewSecondSrv");
        EXPECT_EQ(request.buttons, platform::MessageButtons::OkCancel);
        return static_cast<int>(platform::AnswerCancel);
    });
    // The result tells of the move alone, which is accepted; it is the Cancel at the drop that
    // leaves the gate on its first server.
    EXPECT_TRUE(
        dragAndDrop(*servers, find(*servers, "ViewSecondSrv"), KivGateView::gateFormat(), "ViewDragGate"));
    EXPECT_EQ(gate.connectedServer(), &first);

    // OK moves the gate to the new server.
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    EXPECT_TRUE(
        dragAndDrop(*servers, find(*servers, "ViewSecondSrv"), KivGateView::gateFormat(), "ViewDragGate"));
    EXPECT_EQ(gate.connectedServer(), &second);

    // A server dropped on a gate does the same the other way round.
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    gates->refresh();
    EXPECT_TRUE(
        dragAndDrop(*gates, find(*gates, "ViewDragGate"), KivGateView::serverFormat(), "ViewFirstSrv"));
    EXPECT_EQ(gate.connectedServer(), &first);

    // A name that went away finds nothing.
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    // The move is accepted although no server has this name, so the name is not what decides it;
    // the drop then leaves the connection alone.
    EXPECT_TRUE(
        dragAndDrop(*gates, find(*gates, "ViewDragGate"), KivGateView::serverFormat(), "ViewGoneSrv"));
    EXPECT_EQ(gate.connectedServer(), &first);
}

TEST_F(KivGateViewTest, DraggedItemsCarryTheirNameInTheFormatOfTheirKind) {
    DemoServer server("ViewMimeSrv");
    KivGate<DemoServer> gate("ViewMimeGate");
    auto servers = open(KivGateView::ServerMode);
    ProbedGateView* probe = servers.get();
    // mimeData hands its result to the caller, hence the owning pointer.
    std::unique_ptr<QMimeData> data(probe->mimeData({find(*servers, "ViewMimeSrv")}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(KivGateView::serverFormat()).toStdString(), "ViewMimeSrv");
    // The root row stands for no server, and with null data Qt starts no drag.
    std::unique_ptr<QMimeData> none(probe->mimeData({servers->topLevelItem(0)}));
    EXPECT_EQ(none, nullptr);
}

TEST_F(KivGateViewTest, GuiManagerOpensTheViewsForServerAndGateKinds) {
    KivGuiManager manager("ViewTestGuiManager");
    registerGateWindows(manager);
    auto server = manager.findTemplate("SERVER");
    auto gate = manager.findTemplate("gate");
    ASSERT_TRUE(server && gate && server->createView);
    // The mode of each view is expected to follow the kind in the context, which is therefore
    // changed before the second createView.
    KivViewContext context;
    context.kind = "GATE";
    std::unique_ptr<QWidget> view(gate->createView(context));
    auto* gateView = dynamic_cast<KivGateView*>(view.get());
    ASSERT_NE(gateView, nullptr);
    EXPECT_EQ(gateView->mode(), KivGateView::GateMode);
    context.kind = "SERVER";
    std::unique_ptr<QWidget> other(server->createView(context));
    EXPECT_EQ(dynamic_cast<KivGateView*>(other.get())->mode(), KivGateView::ServerMode);
}

} // namespace
