#pragma once
// A control's window on the panel: a thin view over its model. It paints the model's picture, turns
// clicks into the model's rules (design-state selection, moving and resizing on the grid, test-state
// counting, commands in run state) and opens the configuration on a right click in every state.

#include "Nyxel/IPControlModel.h"
#include "Nyxel/PanelTracker.h"

#include <QFont>
#include <QRect>
#include <QWidget>

class IPPanelView;

class IPControl : public QWidget {
    Q_OBJECT

public:
    IPControl(IPControlModel& model, IPPanelView& panel);

    IPControlModel& model() { return model_; }
    const IPControlModel& model() const { return model_; }

    // Moves and sizes the window as the model says and shows what it holds now.
    virtual void syncFromModel();
    // The size and move rules: the limits, the aspect and the panel's grid.
    void snapResize(int cx, int cy);
    void snapMove(int x, int y);

    // The configuration dialog (272); its Ext... button opens the kind's own settings.
    void configure();
    virtual void configureExtra() {}

    QFont logFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The left button in each state; the kinds that send commands replace it.
    virtual void leftButtonDown(QMouseEvent* event);
    void baseLeftButtonDown(QMouseEvent* event);
    static bool shiftOrCtrl(const QMouseEvent* event);
    // Geometry changed by the user: the model takes it and the document is modified.
    void placed();

    IPControlModel& model_;
    IPPanelView& panel_;

private:
    // The tracker's cursor for the point while the control is selected, else the default one.
    void showTrackerCursor(QPoint at);

    // The part of the tracker a left-button drag holds, Nothing while no drag is under way.
    PanelTracker::Hit track_ = PanelTracker::Nothing;
    QPoint grabbedAt_;
    QRect startGeometry_;
};

// The window of the control's kind.
IPControl* createControlWindow(IPControlModel& model, IPPanelView& panel);
