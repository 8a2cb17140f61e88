#pragma once
// The value edit of a status cell: commits its text when it loses the focus or when Enter is released,
// and opens value entry by expression on a double click when the window has an evaluator.

#include <functional>

#include "KivStatus/StatusCellDef.h"
#include "ui/CEditColored.h"

class StatusCEdit : public ui::CEditColored {
public:
    StatusCEdit(const StatusCellDef& def, bool hasEvaluator, QWidget* parent);

    const StatusCellDef* def() const { return def_; }
    bool hasEvaluator() const { return hasEvaluator_; }

    std::function<void()> onCommit;
    std::function<void()> onExpression;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const StatusCellDef* def_;
    bool hasEvaluator_;
};
