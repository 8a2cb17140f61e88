#pragma once
// A text file of "[section]" headers and "key=value" lines, read and edited so that everything the
// class does not touch (comments, order, blank lines) stays as it was. A value that fits into its old
// line is written in place; anything else rewrites the file. The slots keep the order the diagnostics
// program calls them in; results are 1 for success and 0 for failure unless stated.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class IniConfigFile {
public:
    static constexpr std::size_t MaxPath = 802;
    // A written key line keeps this many spaces before its line end, room for a longer value later.
    static constexpr int Slack = 12;
    // The most of a line any reader takes; a longer line is counted to its end but not held.
    static constexpr std::size_t MaxLineText = 65536;

    IniConfigFile() = default;
    IniConfigFile(const IniConfigFile&) = delete;
    IniConfigFile& operator=(const IniConfigFile&) = delete;

    virtual ~IniConfigFile();                                                                     // 0
    virtual int Open(const char* path, int readOnly);                                             // 1
    virtual int Create(const char* path);                                                         // 2
    virtual int Close();                                                                          // 3
    virtual int SelectSection(const char* name);                                                  // 4
    virtual int AddSection(const char* name);                                                     // 5
    virtual int TruncateAfterSection(const char* name);                                           // 6
    virtual int ClearSection(const char* name);                                                   // 7
    virtual int DeleteSection(const char* name);                                                  // 8
    virtual int DeleteKey(const char* key);                                                       // 9
    virtual int GetKeyName(int index, char* buffer, int size, int wholeLine);                     // 10
    virtual int GetStringIn(const char* section, const char* key, char* buffer, int size);        // 11
    virtual int GetString(const char* key, char* buffer, int size);                               // 12
    virtual int GetBoolIn(const char* section, const char* key, int* out);                        // 13
    virtual int ScanValueIn(const char* section, const char* key, const char* format, void* out); // 14
    virtual int ScanValue2In(const char* section, const char* key, const char* format, void* out1,
                             void* out2);                                                // 15
    virtual int GetBool(const char* key, int* out);                                      // 16
    virtual int ScanValue(const char* key, const char* format, void* out);               // 17
    virtual int ScanValue2(const char* key, const char* format, void* out1, void* out2); // 18
    // where: 0 keeps keys in alphabetical order, 1 puts the key first, 2 last.
    virtual int WriteKey(const char* key, const char* value, int where);                        // 19
    virtual int WriteKeyIn(const char* section, const char* key, const char* value, int where); // 20
    virtual int WriteFormattedIn(const char* section, const char* key, const char* format, ...) // 21
        __attribute__((format(printf, 4, 5)));
    virtual int WriteFormatted(const char* key, const char* format, ...) // 22
        __attribute__((format(printf, 3, 4)));
    virtual int WriteBoolIn(const char* section, const char* key, int flag); // 23
    virtual int WriteBool(const char* key, int flag);                        // 24
    virtual const char* GetPath();                                           // 25
    virtual int IsOpen();                                                    // 26
    virtual int SetPosition(long position);                                  // 27
    virtual int ReadLine(char* buffer, int size, int trim);                  // 28
    virtual int SetAppendMode(int flag);                                     // 29: the previous flag
    virtual int LockAppendMode(int flag);                                    // 30: the previous lock

    // Every entry of the selected section as GetKeyName gives them one by one, in one pass: each cut
    // to size - 1 characters. Not a slot: for callers inside this deliverable.
    std::vector<std::string> keyNames(int wholeLine, std::size_t size);

private:
    struct Line {
        long start = -1; // where the line begins
        long length = 0; // without its line end
        long next = -1;  // where the line after it begins
        std::string text;
    };

    bool readLine(long at, Line& line);
    bool findKey(const char* key, Line& line);
    long insertionPoint(const char* key, int where);
    // Writes the file anew with `text` put in at `at` and `skip` bytes after it left out. The new text
    // goes to a file beside the old one that then replaces it, so a failure leaves the old file whole;
    // in a folder that takes no new file it is written over the file where it stands.
    bool rewrite(long at, const std::string& text, long skip);
    bool reopen(bool readOnly);
    int writeValue(const char* section, const char* key, const char* format, va_list args);

    std::FILE* file_ = nullptr;
    std::string path_;
    bool readOnly_ = false;
    long section_ = -1;
    bool append_ = false;
    bool appendLocked_ = false;
};
