/*
 * Turns each new text into stamped lines, keeps the newest of them and passes them to the
 * connected stream. write does this under one mutex: it drops a repeat, echoes a plain first line
 * to the main window's callback, splits the text, stores the lines and then takes a key to the
 * stream. connectWindow replays the stored lines under the same mutex before it connects, so a
 * window opened late shows the same log as one that was open throughout.
 */
#include "core/KivSysLog.h"

#include <cctype>
#include <ctime>

#include "platform/MessageSink.h"

namespace {

std::string localStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "12:34:56 " takes nine characters and the terminator, so 16 bytes are enough.
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
    return stamp;
}

} // namespace

KivSysLog::KivSysLog() : KivGate<KivOStream>("KivSysLog-sysLogStream") {}

void KivSysLog::setMainWindowLine(MainWindowLine line) {
    std::lock_guard lock(mutex_);
    mainWindowLine_ = std::move(line);
}

// Copies everything except the sequences: "\x1b[31mred" loses the escape, "[", "31" and "m" and
// gives "red". A sequence cut off by the end of the text is dropped as far as it goes.
std::string KivSysLog::removeEscapeSequences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            if (i < text.size())
                ++i;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

void KivSysLog::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Compares the raw text, before stamping, so a repeat is recognised even when the time has
    // moved on.
    if (text == lastText_)
        return;
    lastText_ = std::string(text);

    std::string fatalText;
    bool fatal = false;
    if (mainWindowLine_) {
        const std::string plain = removeEscapeSequences(text);
        // Without a line break find gives npos, and substr then takes the whole text.
        mainWindowLine_(plain.substr(0, plain.find('\n')));
        static constexpr std::string_view marker = "FATAL ERROR:";
        if (std::size_t at = plain.find(marker); at != std::string::npos) {
            std::size_t begin = at + marker.size();
            while (begin < plain.size() && std::isspace(static_cast<unsigned char>(plain[begin])))
                ++begin;
            fatalText = plain.substr(begin);
            fatal = true;
        }
    }

    // The stream gets the text with its escape sequences: the terminal window shows them.
    std::string stamp = localStamp();
    std::string written;
    std::size_t begin = 0;
    // Empty lines are skipped: "a\n\nb" gives a stamped "a" and a bare "b". The bound includes
    // text.size() so that an empty text passes once and adds nothing; begin then lies past the
    // end.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > begin) {
            std::string line = stamp + std::string(text.substr(begin, end - begin)) + "\n";
            written += line;
            lines_.push_back(std::move(line));
            // Only the first line that is kept carries the time; the later ones are joined to an
            // empty stamp.
            stamp.clear();
        }
        begin = end + 1;
    }
    while (lines_.size() > keptLines)
        lines_.pop_front();
    KivKey<KivOStream> key(*this);
    if (key && !written.empty()) {
        *key << written;
        key->flush();
    }
    if (fatal)
        platform::showMessage({fatalText, "", platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

void KivSysLog::connectWindow(KivOStream* stream) {
    // Under the writers' lock, so that no line is shown twice or missed between the two steps.
    std::lock_guard lock(mutex_);
    if (stream != nullptr) {
        for (const std::string& line : lines_)
            *stream << line;
        stream->flush();
    }
    connect(stream);
}
