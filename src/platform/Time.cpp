#include "platform/Time.h"

#include <ctime>

namespace platform {

std::int64_t monotonicMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string timeStamp() {
    return timeStamp(std::chrono::system_clock::now());
}

std::string timeStamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // "%x %X" of the C locale, written out so the process locale can never change it.
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
    return text;
}

} // namespace platform
