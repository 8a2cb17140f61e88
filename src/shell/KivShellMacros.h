#pragma once
// What the shell needs of the macro library and its editor: a table of entries (file, title, option word,
// target list) and a modal editor over it: the program's MacroLib and its macro set dialog, unless a
// caller installs others.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivTerm/MacroLib.h"

class KivShellMacroLib {
public:
    virtual ~KivShellMacroLib() = default;
    virtual void add(const std::string& file, const std::string& title, std::uint32_t options) = 0;
    // An empty title becomes the file's base name.
    virtual void insert(int index, const std::string& file, const std::string& title,
                        std::uint32_t options) = 0;
    virtual int getCount() const = 0;
    // Outside the table: an empty text, 0 for the options, 0 from setTargets.
    virtual std::string getFile(int index) const = 0;
    virtual std::string getTitle(int index) const = 0;
    virtual std::uint32_t getOptions(int index) const = 0;
    virtual int setTargets(int index, const std::string& targets) = 0;
    // An empty list means every target.
    virtual std::string getTargets(int index) const = 0;
};

// The program's macro library as the shell sees it.
class KivShellMacroList : public KivShellMacroLib {
public:
    void add(const std::string& file, const std::string& title, std::uint32_t options) override;
    void insert(int index, const std::string& file, const std::string& title, std::uint32_t options) override;
    int getCount() const override { return library.getCount(); }
    std::string getFile(int index) const override { return library.getFile(index); }
    std::string getTitle(int index) const override { return library.getTitle(index); }
    std::uint32_t getOptions(int index) const override { return library.getOptions(index); }
    int setTargets(int index, const std::string& targets) override {
        return library.setTargets(index, targets.c_str());
    }
    std::string getTargets(int index) const override { return library.getTargets(index); }

    MacroLib library;
};

// The process-wide library; never null.
KivShellMacroLib& kivMacroLib();
// Installs a library and returns the previous one; null puts an empty one back.
std::shared_ptr<KivShellMacroLib> setKivMacroLib(std::shared_ptr<KivShellMacroLib> library);

// The editor: the default path of its file chooser (kept between runs), the library it edits and the
// enumerator of target names. True when it ended with OK, which means the library changed.
using KivMacroEditor =
    std::function<bool(std::string& defaultPath, KivShellMacroLib& library, const char* (*targetName)(int))>;
void setKivMacroEditor(KivMacroEditor editor);
const KivMacroEditor& kivMacroEditor();
