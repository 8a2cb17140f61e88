#pragma once
// The terminal of a terminal window without the window: output that writers on any thread give to puts
// is queued and shown in batches on the window's thread (escape sequences applied, old lines trimmed),
// and gets hands over the line the user enters. The window paints lines and turns keys into calls here.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "KivTerm/AnsiOutput.h"
#include "KivTerm/KivIntBus.h"
#include "KivTerm/KivTerm.h"
#include "core/KivSlave.h"
#include "ui/LineBuffer.h"

class KivTermScreen : public KivTerm {
public:
    static constexpr int defaultMaxLines = 500;
    static constexpr std::uint8_t enteredAttribute = 8;

    KivTermScreen();
    // Releases the slaves (the stream buffer and streams over this terminal) first.
    ~KivTermScreen();

    // Any thread.
    void puts(const char* text) override;
    // The reader's thread: waits until everything written before is shown, asks the window for input
    // and waits for the entered line; an inactive terminal gives an empty line. A line longer than the
    // buffer is cut, always with a terminator.
    void gets(char* buffer, std::int32_t size) override;
    std::int32_t getkey() override;
    // Any thread: the input line is emptied and switched off, and a waiting gets returns.
    void cancelInput() override;

    // The window's side, set before the terminal gets output: postPuts asks for onPutsMsg on the
    // window's thread (once per queued batch); enableInput switches the input line on or off there.
    std::function<void()> postPuts;
    std::function<void(bool on)> enableInput;
    // Empties the input line being edited, on the window's thread.
    std::function<void()> clearInputLine;
    // A connected remote client and the capture log receive what the window shows.
    std::function<void(std::string_view raw)> remoteSend;
    std::function<void(std::string_view plain)> capture;

    // Window thread: shows the queued output as one batch; false when there was nothing to show.
    bool onPutsMsg();
    // Window thread: the line entered with Enter (appended to the text in colour 8).
    void enterLine(const std::string& line);
    // Window thread: typed characters kept for getkey.
    void addTyped(char c);
    // Pause key: holding output back, or showing what was held.
    void setPaused(bool on);
    // Closing the window: writers and a waiting reader return at once.
    void deactivate();
    // "Clear".
    void clear();

    ui::LineBuffer lines;
    int maxLines = defaultMaxLines;
    // Length of the last line when output last stopped: the input line starts there.
    int promptLength = 0;
    int caretCol = 0;
    int caretRow = 0;
    bool linuxMode = false;
    // Lines deleted from the top by the last batch, by which the window scrolls its contents.
    int trimmedLines = 0;
    KivIntBus intBus;
    KivSlaves slaves;

private:
    class Sink;

    std::mutex putsLock_;
    std::condition_variable outputDrained_;
    std::string pendingOutput_;
    int pendingPosts_ = 0;
    bool paused_ = false;

    std::mutex inputLock_;
    std::condition_variable inputReady_;
    bool lineEntered_ = false;
    std::string enteredLine_;
    std::string typedChars_;

    AnsiOutput ansi_;
};
