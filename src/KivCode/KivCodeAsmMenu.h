#pragma once
// The code window's Assembler submenu, without widgets: one item per instruction set the target offers,
// then automatic switching and the colouring of loaded code. Its items exist only on a target with two or
// more instruction sets; the window builds the menu from them once and routes commands 3000 .. 3100 here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivCode/KivCodeViewModel.h"

class KivCodeAsmMenu {
public:
    static constexpr int firstCommand = 3000;
    static constexpr int lastCommand = 3100;
    struct Item {
        int id;
        std::string text;
    };
    struct ItemState {
        bool enabled = true;
        bool checked = false;
    };

    explicit KivCodeAsmMenu(KivCodeViewModel& model, KivCodeViewModel::Host* host = nullptr)
        : model_(model), host_(host) {}

    // The submenu's items; none while the target offers fewer than two instruction sets.
    std::vector<Item> items() const;
    static bool isCommand(int id) { return id >= firstCommand && id <= lastCommand; }
    // False for a command outside the submenu or without a target to act on.
    bool onCommand(int id);
    // How an item shows; nothing for a command outside the submenu.
    std::optional<ItemState> update(int id) const;

private:
    KivCodeViewModel& model_;
    KivCodeViewModel::Host* host_;
};

inline constexpr const char* automaticAsmText = "Automatic (based on loaded code)";
inline constexpr const char* colouringAsmText = "Coloring of loaded code";
