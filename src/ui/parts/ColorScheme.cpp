/*
 * Keeps a default and a current colour under each name and raises the version when a current
 * colour changes, so that views know when to read again. Both the editors and load() make their
 * changes through setColor(). An item's default comes from whichever call adds it first, so a
 * stored colour loaded before its item is registered becomes the default as well.
 */
#include "ui/parts/ColorScheme.h"

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/Responder.h"
#include "ui/parts/CColorEdit.h"

#include <QPointer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* colorsObject = "Colors";

std::string numbered(const char* key, int n) {
    return key + std::to_string(n);
}

} // namespace

ColorScheme& ColorScheme::instance() {
    static ColorScheme scheme;
    return scheme;
}

ColorScheme::Colour ColorScheme::registerColor(const char* name, Colour defaultColour) {
    if (name == nullptr)
        return defaultColour;
    // A known item is left untouched, so the result may be a colour the user chose, not the
    // default passed in.
    const auto [item, added] = items_.try_emplace(name, defaultColour, defaultColour);
    return item->second.second;
}

void ColorScheme::setColor(const char* name, Colour colour) {
    if (name == nullptr)
        return;
    const auto [item, added] = items_.try_emplace(name, colour, colour);
    // Setting the colour an item already has leaves the version alone; adding a new item raises
    // it.
    if (!added && item->second.second == colour)
        return;
    item->second.second = colour;
    ++version;
}

ColorScheme::Colour ColorScheme::getDefault(const char* name) const {
    if (name == nullptr)
        return 0;
    const auto item = items_.find(name);
    return item == items_.end() ? 0 : item->second.first;
}

ColorScheme::Colour ColorScheme::getColor(const char* name, Colour fallback) const {
    if (name == nullptr)
        return fallback;
    const auto item = items_.find(name);
    return item == items_.end() ? fallback : item->second.second;
}

void ColorScheme::save() const {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    int n = 0;
    for (const auto& [name, colours] : items_) {
        char rgb[16];
        // Only the current colour is stored, as hex digits: 0x00FF8000 is written as "FF8000".
        std::snprintf(rgb, sizeof rgb, "%X", static_cast<unsigned>(colours.second));
        config->writeString(0, colorsObject, numbered("ID", n).c_str(), name);
        config->writeString(0, colorsObject, numbered("RGB", n).c_str(), rgb);
        ++n;
    }
    // Bounds what load() reads, so higher numbers left by an earlier, longer list are ignored.
    config->writeInt(0, colorsObject, "Count", n);
}

void ColorScheme::load() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    std::int32_t count = 0;
    if (!config->readCount(0, colorsObject, "Count", count))
        return;
    const std::uint32_t before = version;
    for (int n = 0; n < count; ++n) {
        std::string name;
        std::string rgb;
        // An entry lacking its name or its colour is skipped, and the rest are still read.
        if (!config->readString(0, colorsObject, numbered("ID", n).c_str(), name) ||
            !config->readString(0, colorsObject, numbered("RGB", n).c_str(), rgb))
            continue;
        setColor(name.c_str(), static_cast<Colour>(std::strtoul(rgb.c_str(), nullptr, 16)));
    }
    // One change for the whole load, so that views read their colours once.
    version = before + 1;
}

bool ColorScheme::editGroup(const char* group) {
    CColorEdit editor(*this, group);
    return ui::execModal(editor) == QDialog::Accepted;
}

QDialog* ColorScheme::showEditor(QWidget* parent) {
    // Becomes null by itself when the closed dialog is deleted, so the next call builds a new one
    // from the current colours.
    static QPointer<CColorEdit> shown;
    if (shown.isNull()) {
        shown = new CColorEdit(*this, nullptr, parent);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->setAttribute(Qt::WA_ShowWithoutActivating);
        shown->setModal(false);
    }
    shown->show();
    shown->raise();
    return shown;
}
