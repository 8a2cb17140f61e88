#pragma once
// A target whose start-up parameters live in the test: flags and texts as stored, and files found where
// the name (with the extension when it has none) says.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "StartupSelect.h"

class FakeStartupTarget : public StartupTarget {
public:
    std::string name() override { return "T1"; }
    std::string kind() override { return "Cortex"; }
    bool readFlags(std::uint32_t& flags) override {
        if (!hasFlags)
            return false;
        flags = stored;
        return true;
    }
    void writeFlags(std::uint32_t flags) override {
        hasFlags = true;
        stored = flags;
        ++flagWrites;
    }
    bool readText(const std::string& name, std::string& text) override {
        const auto found = texts.find(name);
        if (found == texts.end())
            return false;
        text = found->second;
        return true;
    }
    void writeText(const std::string& name, const std::string& text) override { texts[name] = text; }
    bool findFile(const std::string& name, const std::string& extension, std::string& path) override {
        path = name;
        if (std::filesystem::path(name).extension().empty())
            path += extension;
        return std::filesystem::is_regular_file(path);
    }
    bool hasFlags = false;
    std::uint32_t stored = 0;
    int flagWrites = 0;
    std::map<std::string, std::string> texts;
};
