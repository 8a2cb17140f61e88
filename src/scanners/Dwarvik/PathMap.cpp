/*
 * Rewrites the beginnings of paths by rules read from a text file. The constructor looks for such
 * a file in up to three places and stops at the first that yields a pair; apply then uses the
 * pairs in file order and counts the paths it changed.
 */
#include "PathMap.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n' || c == 0x1A || c == 0;
}

// The first non-blank character of the next content line behind p's line, or the end of the text.
size_t nextPathMapLine(std::string& text, size_t p) {
    // The text must end in a zero byte, which load appends, since the loops here stop at nothing
    // else at its end. Blank lines and lines starting with ';' go round again.
    for (;;) {
        while (!isLineEnd(text[p]))
            ++p;
        while (text[p] == '\r' || text[p] == '\n')
            ++p;
        if (text[p] == 0x1A || text[p] == 0) {
            // An end-of-file character becomes a zero, so callers need to test for just one end
            // mark.
            text[p] = 0;
            return p;
        }
        while (text[p] == ' ' || text[p] == '\t')
            ++p;
        if (text[p] != ';' && text[p] != '\r' && text[p] != '\n' && text[p] != 0x1A)
            return p;
    }
}

// The line at p up to a line end or ';', without trailing blanks.
std::string trimPathMapLine(const std::string& text, size_t p) {
    size_t end = p;
    while (!isLineEnd(text[end]) && text[end] != ';')
        ++end;
    size_t keep = end;
    while (keep > p && std::isspace(static_cast<unsigned char>(text[keep - 1])))
        --keep;
    if (keep == p && end > p)
        keep = p + 1;
    return text.substr(p, keep - p);
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

} // namespace

PathMap::PathMap(const char* inputFile, const char* prefix) {
    if (inputFile && *inputFile) {
        std::string name = inputFile;
        size_t slash = name.find_last_of("/\\");
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        // The dot is sought in the base name alone, so one in a folder name cuts nothing off. For
        // /w/app.elf the first file tried is /w/app.pmf.
        size_t dot = base.rfind('.');
        if (dot != std::string::npos)
            base.erase(dot);
        if (load((folder + base + ".pmf").c_str()) > 0)
            return;
        if (load((folder + prefix + ".pmf").c_str()) > 0)
            return;
    }
    std::string variable = std::string(prefix) + "_PMF";
    load(std::getenv(variable.c_str()));
}

void PathMap::unload() {
    fileName_.clear();
    pairs_.clear();
    pairCount_ = -1;
    changed_ = 0;
}

int PathMap::load(const char* fileName) {
    // Clearing first means that a failed load leaves no old pairs behind; the count then stays at
    // -1 although 0 is returned.
    unload();
    if (!fileName || !*fileName)
        return 0;
    std::ifstream in;
    if (!platform::openFileForReading(in, fileName, std::ios::binary))
        return 0;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!startsWithNoCase(text, "!PathMapFile"))
        return 0;
    text.push_back(0);
    std::vector<Pair> pairs;
    size_t p = nextPathMapLine(text, 0);
    while (text[p] != 0) {
        // Content lines go in twos, the beginning to look for and then its replacement. A last
        // line without a partner is dropped.
        size_t to = nextPathMapLine(text, p);
        if (text[to] == 0)
            break;
        Pair pair{trimPathMapLine(text, p), trimPathMapLine(text, to)};
        for (char& c : pair.from)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        pairs.push_back(std::move(pair));
        p = nextPathMapLine(text, to);
    }
    if (pairs.empty())
        return 0;
    pairs_ = std::move(pairs);
    pairCount_ = static_cast<int>(pairs_.size());
    fileName_ = fileName;
    return pairCount_;
}

bool PathMap::apply(std::string& path) {
    bool changed = false;
    for (const Pair& pair : pairs_) {
        // The first match wins, so a longer beginning must stand before a shorter one that it
        // contains. An empty one would match any path and is passed over. The match is plain text:
        // "/src" also fits "/srcs/a.c".
        if (!pair.from.empty() && startsWithNoCase(path, pair.from)) {
            path.replace(0, pair.from.size(), pair.to);
            changed = true;
            break;
        }
    }
    // Runs on the result of a replacement too. The prefix has ten characters, so the drive letter
    // is at index 10: "/cygdrive/c/x/a.c" becomes "C:\x/a.c", with the later slashes kept.
    if (path.size() >= 12 && startsWithNoCase(path, "/cygdrive/") &&
        std::isalpha(static_cast<unsigned char>(path[10])) && path[11] == '/') {
        std::string rest = path.substr(12);
        path = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[10])))) + ":\\" +
               rest;
        changed = true;
    }
    if (changed)
        ++changed_;
    return changed;
}
