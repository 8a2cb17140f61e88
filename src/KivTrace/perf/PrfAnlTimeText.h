#pragma once
// Times of the performance window: microseconds written in the unit that keeps them short.

#include <string>

struct PrfAnlTimeText {
    std::string value;
    std::string unit;
};

// 0 gives an empty value and unit. Numbers are written with a point, whatever the user's locale.
PrfAnlTimeText formatPrfAnlTime(double microseconds);
// printf's "%<width>.<precision>lf" in the C locale.
std::string formatFixed(double value, int width, int precision);
