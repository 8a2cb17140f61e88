#pragma once
// Where a scanner library writes the OXF text that the converter then reads into the database.
//
// Without the symbol cache the text is the user's: it is written under a temporary name beside its
// final one and takes that name only once the database made from it holds something, so that a run
// that found nothing leaves an earlier good text in place. The symbol cache keeps no text: nothing reads
// it once its database is written, and it is several times the size of the program. There the text
// passes through memory of its own that the reading gives back behind itself, so it never lies on the
// disk nor in memory as a whole; where the system has no such memory, through a temporary file in the
// cache folder that goes when the run ends.

#include "KivFiles/ReplacingFile.h"

#include <memory>
#include <string>

class IntermediateText {
public:
    // A text kept under finalName.
    static std::unique_ptr<IntermediateText> kept(const std::string& finalName);
    // A text that passes: in memory, or else in a temporary file beside finalName.
    static std::unique_ptr<IntermediateText> passing(const std::string& finalName);
    ~IntermediateText();
    IntermediateText(const IntermediateText&) = delete;
    IntermediateText& operator=(const IntermediateText&) = delete;

    // Makes the empty text; false with error() set.
    bool create();
    // The name the scanner writes to and the reader opens.
    const std::string& name() const;
    // Whether the reading may give back the text behind it: nothing reads it twice or keeps it.
    bool passes() const { return memory_ >= 0; }
    // The text has made a database that holds something: a kept one takes its final name (an earlier
    // text of that name is removed while the database is finished); false with error() set.
    bool keep();
    std::string error() const;

private:
    IntermediateText(const std::string& finalName, bool kept);

    std::unique_ptr<ReplacingFile> file_;
    bool kept_ = false;
    int memory_ = -1; // the descriptor of the text's memory
    std::string memoryName_;
};
