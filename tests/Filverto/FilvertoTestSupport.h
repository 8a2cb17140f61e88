#pragma once
// Temporary folders, small files and whole runs of the converter program for the tests.

#include <initializer_list>
#include <string>
#include <vector>

struct WorkFolder {
    WorkFolder();
    ~WorkFolder();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeText(const std::string& fileName, const std::string& text);
std::string readText(const std::string& fileName);
bool fileExists(const std::string& fileName);
// The lines joined, each ended by CR LF as OXF text ends them.
std::string crlf(std::initializer_list<const char*> lines);

struct RunResult {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// A resource limit of the child alone (RLIMIT_...), set before it starts.
struct ChildLimit {
    int resource;
    unsigned long long value;
};

// Runs a program with an argument vector in a folder, its output captured.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& folder,
                     const std::vector<ChildLimit>& limits = {});
