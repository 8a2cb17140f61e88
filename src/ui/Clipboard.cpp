/*
 * Carries out the clipboard steps on QApplication's clipboard and keeps the pointer that decides
 * which Clipboard object the windows get. Callers reach an object through clipboard(), so a
 * replacement installed by setClipboard takes over the steps it overrides.
 */
#include "ui/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace ui {

namespace {

Clipboard toolkitClipboard;
Clipboard* current = &toolkitClipboard;

} // namespace

bool Clipboard::empty() {
    QApplication::clipboard()->clear();
    return true;
}

bool Clipboard::setText(const std::string& text) {
    // Latin-1 maps each byte to one character, and text() maps back the same way, so bytes from
    // 0x80 up survive the round trip.
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

std::optional<std::string> Clipboard::text() {
    const QString text = QApplication::clipboard()->text();
    if (text.isNull())
        return std::nullopt;
    return text.toLatin1().toStdString();
}

bool Clipboard::setData(const std::string& mimeType, const std::vector<std::uint8_t>& bytes) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(mimeType), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<qsizetype>(bytes.size())));
    // The system clipboard takes ownership of the QMimeData here, so it must not be deleted.
    QApplication::clipboard()->setMimeData(mime);
    return true;
}

std::optional<std::vector<std::uint8_t>> Clipboard::data(const std::string& mimeType) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const QString format = QString::fromStdString(mimeType);
    if (mime == nullptr || !mime->hasFormat(format))
        return std::nullopt;
    const QByteArray bytes = mime->data(format);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Clipboard& clipboard() {
    return *current;
}

Clipboard* setClipboard(Clipboard* replacement) {
    Clipboard* previous = current;
    // Just the pointer is kept: a replacement must stay alive until another is installed.
    current = replacement != nullptr ? replacement : &toolkitClipboard;
    return previous;
}

} // namespace ui
