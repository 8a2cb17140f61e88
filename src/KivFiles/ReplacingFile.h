#pragma once
// A file written under a temporary name beside its final name and renamed to it only when complete, so
// that a failed run leaves no partial file under the name that readers and the symbol cache look for.

#include <string>
#include <thread>

class ReplacingFile {
public:
    // Where the folder takes no new file for the user (its rights, a read-only mount), whether a file of
    // the final name that the user may write is written where it stands instead: for a file the user
    // saves, which is better saved than refused; never for one that readers must not meet half made.
    enum class WhereNoRename { refuse, writeInPlace };
    // The final name as this host writes it: its own name as given, whatever case another file has.
    explicit ReplacingFile(const std::string& finalName, WhereNoRename whereNoRename = WhereNoRename::refuse);
    // Removes the temporary file unless it became the final one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the empty temporary file; false with error() set when the folder does not take it ("the
    // folder /x takes no new file (Permission denied)"), or when the final name is no file to replace (a
    // folder, a FIFO, a device). A final name that is a link stays one: the file it leads to is replaced.
    // Written in place, the temporary name is the final file's own.
    bool create();
    const std::string& temporaryName() const { return temporary_; }
    // Moves the file of the final name out of the way under a name of its own; the commit then removes
    // it in a thread of its own, and without a commit it takes its name back. For a large file that
    // nobody reads while its successor is written (the converter's text): on ext4 a rename that
    // replaces a file makes the caller wait while the new file's pages go to the disk and the old one's
    // are freed (a tenth to a third of a second for a large program's text), where a rename onto a free
    // name costs nothing.
    void setAsideReplaced();
    // Gives the temporary file the final name; false with error() set. The file it replaces is removed in
    // a thread of its own, which the destructor waits for.
    bool commit();
    // The reason of the last failure, as the system words it.
    std::string error() const;

private:
    std::string final_;
    WhereNoRename whereNoRename_;
    bool inPlace_ = false;
    std::string temporary_;
    std::string setAside_;
    int errno_ = 0;
    std::string reason_;
    std::thread removal_;
};
