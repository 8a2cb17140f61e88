#include "app/helpers.h"

void read(const DefTree& cpu, const DefTree& other, const DefTree& userFile, const Holder& holder) {
    DefHandle root = cpu.getRoot();
    // Declared: no problem.
    defForEachRecord(cpu, root, "Memory", [&](DefHandle memory) {
        numberOf(cpu, memory, "Min");
        // Declared, but not at the root.
        cpu.findField(root, "Block");
        return true;
    });
    // Not declared at all, read directly and through the helper.
    defGetText(cpu, root, "Kind", "");
    numberOf(cpu, root, "Elemsize");
    // A field read as a record.
    defForEachRecord(cpu, root, "Name", [](DefHandle) { return true; });
    // A lambda that hands its name on.
    auto text = [&](const char* key) { return defGetText(cpu, root, key, ""); };
    text("Cache");
    // A tree the map does not name.
    defGetText(other, root, "Anything", "");
    // A tree no schema holds.
    defGetText(userFile, root, "Whatever", "");
    // A function of the tree's owner.
    holder.firstOf("Mapper");
}
