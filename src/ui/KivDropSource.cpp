#include "ui/KivDropSource.h"

#include <QDrag>

namespace ui {

KivDropSource::KivDropSource(QWidget* owner) : owner_(owner) {}

Qt::DropAction KivDropSource::doDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed) {
    if (owner_ == nullptr || data == nullptr)
        return Qt::IgnoreAction;
    // The drag belongs to the owner and deletes itself (and the data it took) when the owner goes.
    auto* drag = new QDrag(owner_);
    drag->setMimeData(data.release());
    return drag->exec(allowed);
}

} // namespace ui
