#pragma once
// The label list that the command interpreter answers for INIT /list: "label:number," items, where a
// label that begins with "[" runs up to and including the next "]". Each item is written as
// "  <number>: <label>", or "  unknown: <label>" when its number text does not begin with a digit.

#include <ostream>
#include <string>

void writeInitLabels(const std::string& labels, std::ostream& out);
