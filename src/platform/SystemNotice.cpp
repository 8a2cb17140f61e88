/*
 * Drops a notice whose key was said before, then gives the text to the installed sink or, without
 * one, writes it to standard error and keeps it until unloggedNotices takes the list. One mutex
 * guards both the key set and the kept list.
 */
#include "platform/SystemNotice.h"

#include "platform/ProcessSlot.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

namespace {

ProcessSlot<NoticeSink>& noticeSlot() {
    static auto* instance = new ProcessSlot<NoticeSink>;
    return *instance;
}

std::mutex& noticeMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// What was said while no sink was installed, for the log the program opens later.
std::vector<std::string>& unlogged() {
    static auto* notices = new std::vector<std::string>;
    return *notices;
}

} // namespace

NoticeSink setNoticeSink(NoticeSink sink) {
    return noticeSlot().exchange(std::move(sink));
}

std::vector<std::string> unloggedNotices() {
    std::lock_guard lock(noticeMutex());
    return std::exchange(unlogged(), {});
}

void systemNoticeOnce(const std::string& key, const std::string& text, NoticeAlso also) {
    static auto* said = new std::set<std::string>;
    {
        std::lock_guard lock(noticeMutex());
        if (!said->insert(key).second)
            return;
    }
    // The sink is called after the mutex is released, so a sink that says a notice of its own does
    // not deadlock here.
    const NoticeSink sink = noticeSlot().get();
    if (sink) {
        sink(text);
        if (also == NoticeAlso::console)
            std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard lock(noticeMutex());
    unlogged().push_back(text);
}

} // namespace platform
