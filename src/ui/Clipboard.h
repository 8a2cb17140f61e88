#pragma once
// The clipboard as the windows use it for text: opened, emptied, written or read, and closed again, each
// step able to fail as the system's clipboard can. The program uses the toolkit's clipboard; a test
// installs one of its own to make a step fail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool open() { return true; }
    virtual bool empty();
    virtual bool setText(const std::string& text);
    // The text on the clipboard; nothing when it holds none.
    virtual std::optional<std::string> text();
    // Bytes under a registered format (its name in QMimeData); they replace what the clipboard held.
    virtual bool setData(const std::string& mimeType, const std::vector<std::uint8_t>& bytes);
    virtual std::optional<std::vector<std::uint8_t>> data(const std::string& mimeType);
    virtual void close() {}
};

// The clipboard in use.
Clipboard& clipboard();
// Installs a clipboard (null: the toolkit's again) and returns the one it replaces.
Clipboard* setClipboard(Clipboard* replacement);

// Open and close around one use, closed on every path.
class ClipboardSession {
public:
    ClipboardSession() : board_(clipboard()), open_(board_.open()) {}
    ~ClipboardSession() {
        if (open_)
            board_.close();
    }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
    explicit operator bool() const { return open_; }
    Clipboard* operator->() const { return &board_; }

private:
    Clipboard& board_;
    bool open_;
};

} // namespace ui
