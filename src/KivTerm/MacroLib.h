#pragma once
// The macro library: the ordered macro files the main window offers on its macro bar, each with a title,
// an option word and the targets it is tied to. The main window reads it while a shell's MACRO /ADD may
// change it, so every operation holds the library's lock and texts are handed out as copies.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class IMacroLib {
public:
    // Option bits of an entry.
    static constexpr std::uint32_t executeSilently = 1;
    static constexpr std::uint32_t ignoreErrors = 2;
    static constexpr std::uint32_t inMacroFolder = 4;
    static constexpr std::uint32_t tiedToTargets = 128;

    // A null title is the file's base name. The index inserted at, or 0 when the index is outside
    // 0..count and nothing was inserted.
    virtual int add(const char* file, const char* title, std::uint32_t options) = 0;
    virtual int insert(int index, const char* file, const char* title, std::uint32_t options) = 0;
    // -1 removes every entry; 1 done, 0 for an index out of range.
    virtual int remove(int index) = 0;
    virtual int getCount() const = 0;
    // Out of range: "" or 0.
    virtual std::string getFile(int index) const = 0;
    virtual std::string getTitle(int index) const = 0;
    virtual std::uint32_t getOptions(int index) const = 0;
    // An empty list means every target.
    virtual int setTargets(int index, const char* targets) = 0;
    virtual std::string getTargets(int index) const = 0;
    virtual int reserved1(int first, int second) = 0;
    virtual int reserved2(int first, int second) = 0;
    virtual void setName(const char* text) = 0;
    // Sets the name only while none is set and the text is not empty.
    virtual void initName(const char* text) = 0;
    virtual std::string getName() const = 0;
    virtual int reserved3(int first, int second) = 0;

protected:
    ~IMacroLib() = default;
};

class MacroLib : public IMacroLib {
public:
    // Slots are added this many at a time.
    static constexpr int growth = 20;

    int add(const char* file, const char* title, std::uint32_t options) override;
    int insert(int index, const char* file, const char* title, std::uint32_t options) override;
    int remove(int index) override;
    int getCount() const override;
    std::string getFile(int index) const override;
    std::string getTitle(int index) const override;
    std::uint32_t getOptions(int index) const override;
    int setTargets(int index, const char* targets) override;
    std::string getTargets(int index) const override;
    int reserved1(int, int) override { return 0; }
    int reserved2(int, int) override { return 0; }
    void setName(const char* text) override;
    void initName(const char* text) override;
    std::string getName() const override;
    int reserved3(int, int) override { return 0; }

    // Entry slots allocated.
    int capacity() const;
    // The room the name was given: its length and 200 more.
    std::uint32_t nameCapacity() const;

private:
    struct MacroEntry {
        std::string file;
        std::string title;
        std::string targets;
        std::uint32_t options = 0;
    };
    const MacroEntry* at(int index) const;
    void initNameLocked(const char* text);
    int insertLocked(int index, const char* file, const char* title, std::uint32_t options);

    mutable std::mutex mutex_;
    std::vector<MacroEntry> entries_;
    int capacity_ = 0;
    std::string name_;
    std::uint32_t nameCapacity_ = 0;
};

// The name part of a macro file without folder and extension: the title of an entry given none.
std::string macroBaseName(const std::string& file);
