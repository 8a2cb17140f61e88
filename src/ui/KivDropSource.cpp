#include "ui/KivDropSource.h"

#include "ui/RegisteredMessages.h"

#include <QApplication>
#include <QDrag>

namespace ui {

KivDropSource::KivDropSource(QWidget* owner) : owner_(owner) {}

bool KivDropSource::beginsDrag(const QPoint& pressed, const QPoint& now) {
    return (now - pressed).manhattanLength() >= QApplication::startDragDistance();
}

void KivDropSource::setFormatData(QMimeData& data, std::string_view formatName, const QByteArray& bytes) {
    const ClipboardFormat format = registerClipboardFormat(formatName);
    if (format.id != 0)
        data.setData(format.mimeType, bytes);
}

Qt::DropAction KivDropSource::doDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed) {
    if (owner_ == nullptr || data == nullptr)
        return Qt::IgnoreAction;
    // The drag belongs to the owner and deletes itself (and the data it took) when the owner goes.
    auto* drag = new QDrag(owner_);
    drag->setMimeData(data.release());
    return drag->exec(allowed);
}

} // namespace ui
