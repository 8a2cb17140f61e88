#include "shell/KivShellMacros.h"

namespace {

std::shared_ptr<KivShellMacroLib>& installedLibrary() {
    static std::shared_ptr<KivShellMacroLib> library = std::make_shared<KivShellMacroList>();
    return library;
}

KivMacroEditor& installedEditor() {
    static KivMacroEditor editor;
    return editor;
}

std::string baseName(const std::string& file) {
    std::string name = file;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

void KivShellMacroList::add(const std::string& file, const std::string& title, std::uint32_t options) {
    entries.push_back({file, title, options, {}});
}

void KivShellMacroList::insert(int index, const std::string& file, const std::string& title,
                               std::uint32_t options) {
    if (index < 0)
        index = 0;
    if (index > getCount())
        index = getCount();
    entries.insert(entries.begin() + index, {file, title.empty() ? baseName(file) : title, options, {}});
}

const KivShellMacroList::Entry* KivShellMacroList::at(int index) const {
    if (index < 0 || index >= getCount())
        return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

std::string KivShellMacroList::getFile(int index) const {
    const Entry* entry = at(index);
    return entry != nullptr ? entry->file : std::string();
}

std::string KivShellMacroList::getTitle(int index) const {
    const Entry* entry = at(index);
    return entry != nullptr ? entry->title : std::string();
}

std::uint32_t KivShellMacroList::getOptions(int index) const {
    const Entry* entry = at(index);
    return entry != nullptr ? entry->options : 0;
}

int KivShellMacroList::setTargets(int index, const std::string& targets) {
    if (at(index) == nullptr)
        return 0;
    entries[static_cast<std::size_t>(index)].targets = targets;
    return 1;
}

std::string KivShellMacroList::getTargets(int index) const {
    const Entry* entry = at(index);
    return entry != nullptr ? entry->targets : std::string();
}

KivShellMacroLib& kivMacroLib() {
    return *installedLibrary();
}

std::shared_ptr<KivShellMacroLib> setKivMacroLib(std::shared_ptr<KivShellMacroLib> library) {
    std::shared_ptr<KivShellMacroLib> previous = installedLibrary();
    installedLibrary() = library ? std::move(library) : std::make_shared<KivShellMacroList>();
    return previous;
}

void setKivMacroEditor(KivMacroEditor editor) {
    installedEditor() = std::move(editor);
}

const KivMacroEditor& kivMacroEditor() {
    return installedEditor();
}
