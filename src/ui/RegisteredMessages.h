#pragma once
// Messages and clipboard formats registered by name. Windows that agree on a name agree on the number,
// whichever registers it first; names are compared without regard to case.

#include <QEvent>
#include <QObject>
#include <QString>
#include <cstdint>
#include <string_view>

namespace ui {

// The custom event type for the name, the same for every spelling of it; 0 for an empty name.
int registerMessage(std::string_view name);

struct ClipboardFormat {
    unsigned id = 0;  // stable for the name within the process; 0 for an empty name
    QString mimeType; // the format's name in QMimeData, the same in every process
};
ClipboardFormat registerClipboardFormat(std::string_view name);

// A message with its two parameters. They are pointer-sized, since a message may carry a pointer; the
// handler may set a result for the sender.
class MessageEvent : public QEvent {
public:
    MessageEvent(int type, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(type)), wParam_(wParam), lParam_(lParam) {}

    std::uintptr_t wParam() const { return wParam_; }
    std::intptr_t lParam() const { return lParam_; }
    std::intptr_t result() const { return result_; }
    void setResult(std::intptr_t result) { result_ = result; }

private:
    std::uintptr_t wParam_;
    std::intptr_t lParam_;
    std::intptr_t result_ = 0;
};

// Queues the message for the target's thread; safe from any thread.
void postMessage(QObject* target, int type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// Delivers the message on the target's thread, waits for it to be handled and returns the handler's
// result; 0 when the target went away first. From another thread the target's thread must be running its
// event loop and must not be waiting for the caller.
std::intptr_t sendMessage(QObject* target, int type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

} // namespace ui
