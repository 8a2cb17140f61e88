/*
 * Maps a run of command ids onto the target's instruction sets and two switches behind them. The
 * ids depend on the set count, which is read afresh on each call, so items() and the handlers
 * agree only while that count stays the same.
 */
#include "KivCode/KivCodeAsmMenu.h"

#include "KivManager/KivTargetOrvEmu.h"

std::vector<KivCodeAsmMenu::Item> KivCodeAsmMenu::items() const {
    std::vector<Item> shown;
    KivKey<KivTargetOrvEmu> target{model_.code.target};
    if (!target)
        return shown;
    const std::int32_t count = target->getAsmCount();
    if (count < 2)
        return shown;
    for (std::int32_t i = 0; i < count; ++i)
        shown.push_back({firstCommand + i, target->getAsmHelp(i)});
    // With two sets, 3000 and 3001 choose a set, 3002 is automatic switching and 3003 the
    // colouring.
    shown.push_back({firstCommand + count, automaticAsmText});
    shown.push_back({firstCommand + count + 1, colouringAsmText});
    return shown;
}

bool KivCodeAsmMenu::onCommand(int id) {
    if (!isCommand(id))
        return false;
    KivKey<KivTargetOrvEmu> target{model_.code.target};
    if (!target)
        return false;
    const std::int32_t index = id - firstCommand;
    const std::int32_t count = target->getAsmCount();
    if (index < count)
        target->selectAsm(index, -1);
    else if (index == count)
        target->selectAsm(-1, -1);
    else
        model_.colorAsm = !model_.colorAsm;
    // The model is marked for redrawing before the host is asked to repaint, whichever choice was
    // made.
    model_.redraw = 1;
    if (host_ != nullptr)
        host_->invalidate(false);
    return true;
}

std::optional<KivCodeAsmMenu::ItemState> KivCodeAsmMenu::update(int id) const {
    if (!isCommand(id))
        return std::nullopt;
    ItemState state;
    KivKey<KivTargetOrvEmu> target{model_.code.target};
    if (!target)
        return state;
    const std::int32_t index = id - firstCommand;
    const std::int32_t count = target->getAsmCount();
    if (index < count) {
        state.checked = index == target->getAsmSelected();
    } else if (index == count) {
        state.checked = target->getAsmAuto() != 0;
    } else {
        // Colouring can be chosen only while automatic switching is on, but its check mark is kept
        // meanwhile.
        state.enabled = target->getAsmAuto() != 0;
        state.checked = model_.colorAsm;
    }
    return state;
}
