#include "ui/Clipboard.h"

#include <QApplication>
#include <QClipboard>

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
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

std::optional<std::string> Clipboard::text() {
    const QString text = QApplication::clipboard()->text();
    if (text.isNull())
        return std::nullopt;
    return text.toLatin1().toStdString();
}

Clipboard& clipboard() {
    return *current;
}

Clipboard* setClipboard(Clipboard* replacement) {
    Clipboard* previous = current;
    current = replacement != nullptr ? replacement : &toolkitClipboard;
    return previous;
}

} // namespace ui
