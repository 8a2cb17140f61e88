#pragma once
// A list that reports clicks, double clicks, characters and key presses to its dialog before handling
// them itself, and the dialog base that receives them.

#include <QDialog>
#include <QTreeWidget>

namespace ui {

class CNListCtrl;

class CNDialog : public QDialog {
public:
    explicit CNDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    virtual void onListClick(CNListCtrl* list, Qt::MouseButtons buttons, const QPoint& point);
    virtual void onListDoubleClick(CNListCtrl* list, Qt::MouseButtons buttons, const QPoint& point);
    virtual void onListChar(CNListCtrl* list, char32_t character, int repeat, Qt::KeyboardModifiers flags);
    virtual void onListKeyDown(CNListCtrl* list, int key, int repeat, Qt::KeyboardModifiers flags);
};

class CNListCtrl : public QTreeWidget {
public:
    explicit CNListCtrl(QWidget* parent = nullptr);
    void setNotifyTarget(CNDialog* dialog) { notifyTarget = dialog; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CNDialog* notifyTarget = nullptr;
};

} // namespace ui
