#pragma once
// The setup pages a sheet can create by their class names, as a sheet's description names its pages.

#include <string_view>

class QWidget;

// A new page of that class, or null for a name that is not a setup page's. Names are matched exactly.
QWidget* createPropertyPage(std::string_view className, QWidget* parent = nullptr);
