#pragma once
// The chain view control: paints the box model, scrolls it by rows and turns clicks into a selection
// and double clicks into the device editor.

#include "BoxListModel.h"

#include <QScrollBar>
#include <QWidget>
#include <functional>

class UOrvBoxListViewport : public QWidget {
public:
    UOrvBoxListViewport(BoxListModel& model, QWidget* parent);
    // A double click on a box.
    std::function<void(int index)> onOpen;
    // Lays the model out on the current size and shows or hides the scroll bar.
    void relayout();
    QScrollBar* scrollBar() const { return bar; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    BoxListModel& model;
    QScrollBar* bar;
    void applyLook();
};
