#pragma once
// The process-wide registry of the display colours the user may change. Each colour is a named item
// with a default; components register the items they use, get back the current colour, and read their
// colours again whenever getVersion() has grown. Colours are 0x00BBGGRR values.
//
// Item names read group, "/", key, " - ", description; the editor shows every "/" or "\" as a tree level.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class QDialog;
class QWidget;

class ColorScheme {
public:
    using Colour = std::uint32_t;

    static ColorScheme& instance();

    std::uint32_t getVersion() const { return version; }
    // The current colour of a known item; an unknown item is added with the colour as default and current.
    Colour registerColor(const char* name, Colour defaultColour);
    void setColor(const char* name, Colour colour);
    // 0 for an unknown or null name.
    Colour getDefault(const char* name) const;
    // The current colour, or the fallback for an unknown or null name.
    Colour getColor(const char* name, Colour fallback = 0) const;

    // Through the settings gate, base section, object "Colors". Without a settings store nothing happens.
    void save() const;
    void load();

    // The colour editor for the group (null: all items); true when the user left it with OK.
    bool editGroup(const char* group);
    // The editor of all items shown beside the window that has the keyboard, which keeps it: asked for
    // by a typed command, the lines typed after it stay commands. The editor's OK applies what it
    // changed; one editor at a time, brought up again when asked for once more.
    QDialog* showEditor(QWidget* parent);

    // Each item: {default, current}, in name order (byte by byte).
    const std::map<std::string, std::pair<Colour, Colour>>& items() const { return items_; }

private:
    std::uint32_t version = 0;
    std::map<std::string, std::pair<Colour, Colour>> items_;
};
