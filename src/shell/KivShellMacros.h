#pragma once
// What the shell needs of the macro library and its editor until the script part of the program serves
// them: a table of entries (file, title, option word, target list) and a modal editor over it. The script
// part installs its own library and editor; until then an in-memory library is in place and there is no
// editor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class KivShellMacroList : public KivShellMacroLib {
public:
    struct Entry {
        std::string file;
        std::string title;
        std::uint32_t options = 0;
        std::string targets;
    };
    void add(const std::string& file, const std::string& title, std::uint32_t options) override;
    void insert(int index, const std::string& file, const std::string& title, std::uint32_t options) override;
    int getCount() const override { return static_cast<int>(entries.size()); }
    std::string getFile(int index) const override;
    std::string getTitle(int index) const override;
    std::uint32_t getOptions(int index) const override;
    int setTargets(int index, const std::string& targets) override;
    std::string getTargets(int index) const override;

    std::vector<Entry> entries;

private:
    const Entry* at(int index) const;
};

// The process-wide library; never null.
KivShellMacroLib& kivMacroLib();
// Installs a library and returns the previous one; null puts an empty in-memory one back.
std::shared_ptr<KivShellMacroLib> setKivMacroLib(std::shared_ptr<KivShellMacroLib> library);

// The editor: the default path of its file chooser (kept between runs), the library it edits and the
// enumerator of target names. True when it ended with OK, which means the library changed.
using KivMacroEditor =
    std::function<bool(std::string& defaultPath, KivShellMacroLib& library, const char* (*targetName)(int))>;
void setKivMacroEditor(KivMacroEditor editor);
const KivMacroEditor& kivMacroEditor();
