#pragma once
// A view that paints its own rows keeps the text of the rows it painted last on itself, as the property
// "kivShownLines" (a list of strings): what the user sees in it can then be read without the pixels, as
// from a control of the toolkit, by anything that looks at the window's widgets.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <string>
#include <vector>

namespace ui {

inline constexpr const char* shownLinesProperty = "kivShownLines";

inline void setShownLines(QWidget& view, const std::vector<std::string>& lines) {
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        shown.push_back(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    if (view.property(shownLinesProperty).toStringList() != shown)
        view.setProperty(shownLinesProperty, shown);
}

} // namespace ui
