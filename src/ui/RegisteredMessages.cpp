/*
 * Gives names process-wide numbers and carries messages between objects as Qt events. Both
 * registration functions fold the name's case, then look it up in one shared table under its
 * mutex, adding an entry on first use. Posting leaves the event to Qt's queue, while sending waits
 * and brings back a result.
 */
#include "ui/RegisteredMessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ui {

namespace {

// Registered clipboard formats take numbers above the predefined ones, as the system expects.
constexpr unsigned firstClipboardFormat = 0xC000;

// Messages and formats have separate maps, so one name can be registered as both; the mutex guards
// both maps.
struct NameTable {
    std::mutex mutex;
    std::unordered_map<std::string, int> messages;
    std::unordered_map<std::string, unsigned> formats;
};

// Built on first use, which C++ makes thread-safe, so registration also works during static
// initialisation.
NameTable& table() {
    static NameTable names;
    return names;
}

QString fold(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded();
}

// Keeps the MIME type a single token whatever characters the name has.
QString mimeTypeFor(const QString& folded) {
    // Other bytes are percent-encoded from the UTF-8 form: "My Data" gives
    // "application/x-kiv-my%20data".
    QString type = QStringLiteral("application/x-kiv-");
    for (const char c : folded.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
            byte == '_' || byte == '+')
            type += QLatin1Char(c);
        else
            type += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return type;
}

} // namespace

int registerMessage(std::string_view name) {
    if (name.empty())
        return 0;
    const std::string key = fold(name).toStdString();
    NameTable& names = table();
    // Held across lookup and insertion, so two threads cannot register one name twice.
    std::lock_guard lock(names.mutex);
    auto found = names.messages.find(key);
    if (found != names.messages.end())
        return found->second;
    const int type = QEvent::registerEventType();
    // Qt has no event types left; nothing is stored, so a later call tries again.
    if (type < 0)
        return 0;
    names.messages.emplace(key, type);
    return type;
}

ClipboardFormat registerClipboardFormat(std::string_view name) {
    if (name.empty())
        return {};
    const QString folded = fold(name);
    const std::string key = folded.toStdString();
    NameTable& names = table();
    std::lock_guard lock(names.mutex);
    auto found = names.formats.find(key);
    if (found == names.formats.end()) {
        // Entries are never removed, so the map's size gives the next free number: 0xC000, then
        // 0xC001.
        const auto id = firstClipboardFormat + static_cast<unsigned>(names.formats.size());
        found = names.formats.emplace(key, id).first;
    }
    return {found->second, mimeTypeFor(folded)};
}

void postMessage(QObject* target, int type, std::uintptr_t wParam, std::intptr_t lParam) {
    // Qt takes ownership of the event and deletes it after delivery, so a result set by the
    // handler is lost.
    QCoreApplication::postEvent(target, new MessageEvent(type, wParam, lParam));
}

std::intptr_t sendMessage(QObject* target, int type, std::uintptr_t wParam, std::intptr_t lParam) {
    MessageEvent event(type, wParam, lParam);
    // A blocking queued call to the caller's own thread would deadlock, so delivery is direct
    // there. Otherwise the wait keeps the stack-held event alive while the other thread uses it.
    if (target->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(target, &event);
    } else {
        // Queued on the target itself, so that the call is dropped, and the wait ends, if it is deleted.
        QMetaObject::invokeMethod(
            target, [target, &event] { QCoreApplication::sendEvent(target, &event); },
            Qt::BlockingQueuedConnection);
    }
    return event.result();
}

} // namespace ui
