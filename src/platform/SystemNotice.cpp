#include "platform/SystemNotice.h"

#include "platform/ProcessSlot.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

ProcessSlot<NoticeSink>& noticeSlot() {
    static auto* instance = new ProcessSlot<NoticeSink>;
    return *instance;
}

} // namespace

NoticeSink setNoticeSink(NoticeSink sink) {
    return noticeSlot().exchange(std::move(sink));
}

void systemNoticeOnce(const std::string& key, const std::string& text) {
    static auto* mutex = new std::mutex;
    static auto* said = new std::set<std::string>;
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(key).second)
            return;
    }
    const NoticeSink sink = noticeSlot().get();
    if (sink)
        sink(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace platform
