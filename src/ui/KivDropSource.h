#pragma once
// Drags data out of a window (memory, watch, symbol browser). The feedback, when the drag begins and
// whether it goes on are the toolkit's own; the data travels under the system's own clipboard format names,
// so a window of any instance that knows a name can take it.

#include <QByteArray>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string_view>

namespace ui {

class KivDropSource {
public:
    explicit KivDropSource(QWidget* owner);

    // Whether the mouse, pressed at one point and now at another with the button held, has moved far
    // enough to start a drag.
    static bool beginsDrag(const QPoint& pressed, const QPoint& now);

    // Puts the bytes into the data under the clipboard format of that name.
    static void setFormatData(QMimeData& data, std::string_view formatName, const QByteArray& bytes);

    // Runs the drag until the data is dropped or the drag is given up; the action the drop took, or
    // Qt::IgnoreAction. No drag image is shown.
    Qt::DropAction doDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed = Qt::CopyAction);

private:
    QPointer<QWidget> owner_;
};

} // namespace ui
