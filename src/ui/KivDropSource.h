#pragma once
// Drags data out of a window (memory, watch, symbol browser). The feedback, when the drag begins and
// whether it goes on are the toolkit's own.

#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace ui {

class KivDropSource {
public:
    explicit KivDropSource(QWidget* owner);

    // Runs the drag until the data is dropped or the drag is given up; the action the drop took, or
    // Qt::IgnoreAction. No drag image is shown.
    Qt::DropAction doDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed = Qt::CopyAction);

private:
    QPointer<QWidget> owner_;
};

} // namespace ui
