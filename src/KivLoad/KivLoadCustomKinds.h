#pragma once
// The object-file kinds a target's definition adds to the built-in ones: the "Object" records under
// "CustomFileTypes", in their order, each with the name shown, the default extension and the converter
// switches of that kind.

#include <string>
#include <vector>

class DefTree;
class KivTarget;

struct KivLoadCustomKind {
    std::string fileType;
    std::string defExt;
    std::string switches;
};

// None without a tree.
std::vector<KivLoadCustomKind> readCustomKinds(const DefTree* tree);
// The definition tree that holds them: only targets driven through emulator modules have one; null for
// the others and before a connection loaded it.
const DefTree* customKindsTree(KivTarget& target);
