#pragma once
// A file written under a temporary name beside its final name and renamed to it only when complete, so
// that a failed run leaves no partial file under the name that readers and the symbol cache look for.

#include <string>
#include <thread>

class ReplacingFile {
public:
    // The final name as this host opens it.
    explicit ReplacingFile(const std::string& finalName);
    // Removes the temporary file unless it became the final one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the empty temporary file; false with error() set when the folder does not take it.
    bool create();
    const std::string& temporaryName() const { return temporary_; }
    // Starts sending the temporary file's written pages to the disk in a thread of its own, for a file
    // written whole that waits for its commit and will replace one. On ext4 a rename that replaces a
    // file first sends the pages of the one taking its place while the caller waits (a tenth of a
    // second and more for a large program's text); the work before the commit now hides part of it.
    void startWriteBack();
    // Gives the temporary file the final name; false with error() set.
    bool commit();
    // The reason of the last failure, as the system words it.
    std::string error() const;

private:
    std::string final_;
    std::string temporary_;
    int errno_ = 0;
    std::thread writeBack_;
};
