#pragma once
// The value edit of a status cell: commits its text when it loses the focus or when Enter is released,
// and opens value entry by expression on a double click when the window has an evaluator. A value has
// a fixed number of digits, so the edit takes the focus in overwrite mode; Insert switches the mode.

#include <functional>

#include "KivStatus/StatusCellDef.h"
#include "ui/CEditColored.h"

class StatusCEdit : public ui::CEditColored {
public:
    StatusCEdit(const StatusCellDef& def, bool hasEvaluator, QWidget* parent);

    const StatusCellDef* def() const { return def_; }
    bool hasEvaluator() const { return hasEvaluator_; }
    bool overwriteMode() const { return overwrite_; }

    std::function<void()> onCommit;
    std::function<void()> onExpression;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const StatusCellDef* def_;
    bool hasEvaluator_;
    bool overwrite_ = false;
};
