#pragma once
// Rewrites the source paths of an input file by the pairs of a path-map file ("!PathMapFile" header,
// then from and to lines), found beside the input or named by the environment.

#include "OxfWriter.h"

#include <atomic>
#include <string>
#include <vector>

class PathMap : public OxfPathMapper {
public:
    PathMap() = default;
    // Loads <input folder>/<input name>.pmf, else <input folder>/<prefix>.pmf, else the file named by
    // the environment variable <prefix>_PMF.
    PathMap(const char* inputFile, const char* prefix);

    int load(const char* fileName);
    void unload();
    bool apply(std::string& path) override;
    const std::string& fileName() const { return fileName_; }
    int entryCount() const { return pairCount_; }
    int changedCount() const { return changed_.load(); }

private:
    struct Pair {
        std::string from, to;
    };
    std::string fileName_;
    int pairCount_ = -1;
    std::vector<Pair> pairs_;
    // Counted by the workers of a parallel scan as well.
    std::atomic<int> changed_ = 0;
};
