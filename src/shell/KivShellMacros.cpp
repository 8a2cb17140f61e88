/*
 * Keeps the process-wide macro library and the editor that works on it, both replaceable by a
 * caller. The default library wraps a MacroLib, and the default editor runs the macro set dialog
 * directly on that wrapped object. Both live in function-local statics, so they are built on first
 * use, whichever caller comes first.
 */
#include "shell/KivShellMacros.h"

#include <algorithm>

#include "KivTerm/MacroLibEditDlg.h"
#include "shell/KivShellOpen.h"

namespace {

std::shared_ptr<KivShellMacroLib>& installedLibrary() {
    static std::shared_ptr<KivShellMacroLib> library = std::make_shared<KivShellMacroList>();
    return library;
}

// The program's own editor: the macro set dialog over the program's library.
bool editMacroSet(std::string& defaultPath, KivShellMacroLib& library, const char* (*targetName)(int)) {
    // The dialog needs the MacroLib inside the list, so a library of another class cannot be
    // edited here and counts as not accepted.
    auto* list = dynamic_cast<KivShellMacroList*>(&library);
    if (list == nullptr)
        return false;
    MacroLibEditDlg dialog;
    dialog.library = &list->library;
    dialog.targetName = targetName;
    dialog.browsePath = defaultPath;
    dialog.openFile = [&dialog](const std::string& path) { shellOpenFile(path, false, &dialog); };
    const bool accepted = dialog.run() == QDialog::Accepted;
    // The browse path is taken back after Cancel too, so the file chooser's folder is kept either
    // way.
    defaultPath = dialog.browsePath;
    return accepted;
}

KivMacroEditor& installedEditor() {
    static KivMacroEditor editor = editMacroSet;
    return editor;
}

} // namespace

void KivShellMacroList::add(const std::string& file, const std::string& title, std::uint32_t options) {
    library.add(file.c_str(), title.c_str(), options);
}

void KivShellMacroList::insert(int index, const std::string& file, const std::string& title,
                               std::uint32_t options) {
    // The shell's callers insert at the start or append: an index beyond the ends means that end.
    index = std::clamp(index, 0, library.getCount());
    // A null title, not an empty one, is what asks the library for its default title.
    library.insert(index, file.c_str(), title.empty() ? nullptr : title.c_str(), options);
}

KivShellMacroLib& kivMacroLib() {
    return *installedLibrary();
}

std::shared_ptr<KivShellMacroLib> setKivMacroLib(std::shared_ptr<KivShellMacroLib> library) {
    // This copy keeps the old library alive across the replacement, until the caller lets go of
    // it.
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
