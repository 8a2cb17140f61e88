#pragma once
// What the JTAG chain geometry page shows and decides, without the window: single device or a chain
// file, the file's processors less those other targets use, the file's title, and the message that
// keeps the page open when the choice is not complete.

#include <functional>
#include <string>
#include <vector>

class JtagChainChoice {
public:
    // Shows a message with its caption as an error box.
    using MessageSink = std::function<void(const std::string& text, const std::string& caption)>;

    JtagChainChoice(std::string programFolder, MessageSink sink);

    // Set by the opener before the page is shown.
    bool useFile = false;
    std::string fileName;
    std::vector<std::string> usedNames; // processors of the same file that other targets use
    std::string processorName;

    // What the controls show after a refresh.
    std::vector<std::string> processors;
    int selected = -1;
    std::string title; // line breaks as CR LF
    bool listEnabled = false, fileEnabled = false, browseEnabled = false, singleDeviceEnabled = true;

    // Creating the page; the result of the first refresh.
    bool open();
    // True when the choice is complete; otherwise the page stays open.
    bool refresh();
    // The radio buttons: a file that cannot be opened is reported once per switch to the file.
    void chooseSingleDevice();
    void chooseFile();
    // A path chosen with "Browse ...": inside the program folder it is kept relative to it.
    void browsed(const std::string& path);
    // OK: false keeps the page open; on success the file and processor names are what the opener reads.
    bool accept();

private:
    std::string programFolder_;
    MessageSink sink_;
    bool openErrorReported_ = false;
    // The devices a file left out are said once per file chosen.
    std::string leftOutReported_;

    void enableForFile(bool enable);
};
