/*
 * Turns numbers into locale-independent text; times are first scaled from microseconds to ms or s.
 */
#include "KivTrace/perf/PrfAnlTimeText.h"

#include <charconv>

std::string formatFixed(double value, int width, int precision) {
    // The largest double has 309 integer digits, leaving room for sign, point and six decimals.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    std::string out(text, result.ptr);
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
    return out;
}

PrfAnlTimeText formatPrfAnlTime(double t) {
    if (t == 0)
        return {};
    if (t < 1000)
        return {formatFixed(t, 5, 1), "us"};
    const bool seconds = t >= 1000000;
    const double v = seconds ? t / 1000000 : t / 1000;
    // Fewer decimals as v grows: 12340 gives 12.34 ms, 123400 gives 123.4 ms.
    const int precision = v < 10 ? 3 : v < 100 ? 2 : v < 1000 ? 1 : 0;
    return {formatFixed(v, 5, precision), seconds ? "s" : "ms"};
}
