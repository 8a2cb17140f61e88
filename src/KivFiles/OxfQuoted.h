#pragma once
// How a string travels in OXF text, for every writer of the text: the converter's reader gives back each
// byte as it was. The reader refuses raw control bytes in a string (CR and LF would end the line inside
// it), so they travel as its escapes: \n, \r, and \xNN for the rest and for DEL, since a compiler writes
// any byte its user put into a folder or a name. A tab and the bytes above 0x7F (names in UTF-8) stay as
// they are.

#include <string>
#include <string_view>

// A byte a quoted string holds as itself.
inline bool OxfPlainInString(char c) {
    return c != '\\' && c != '"' && c != 0x7F && (static_cast<unsigned char>(c) >= 0x20 || c == '\t');
}

// Appends the text's bytes as a quoted string holds them, without the quotes.
void AppendOxfEscaped(std::string& out, std::string_view text);

// The text as a quoted string.
std::string OxfQuoted(std::string_view text);
