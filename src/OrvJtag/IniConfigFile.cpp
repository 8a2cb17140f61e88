/*
 * Keeps one file open under an advisory lock and works on it by byte offsets: the selected section
 * is the offset of its header line, and lookups read line by line from there, with no parsed copy
 * in memory. Open or Create comes first, then SelectSection or AddSection, then the key methods,
 * which give 0 while no section is selected. The typed getters end in GetString and the typed
 * setters in WriteKey. Edits that change a line's length go through rewrite, which replaces the
 * file and opens it again; the section offset outlives edits made behind its header.
 */
#include "IniConfigFile.h"

#include "platform/MessageSink.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: a byte above 0x7F may be negative as a plain char, which isspace does not
    // accept.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// A blank line, an indented line or the next header ends a section's entries, so keys below a
// blank line are not found. A line that starts with ";" does not end them and counts as an entry.
bool endsSection(const std::string& text) {
    return text.empty() || !std::isgraph(static_cast<unsigned char>(text[0])) || text[0] == '[';
}

bool isHeaderOf(const std::string& text, const char* name) {
    const std::string line = trimmed(text);
    const std::size_t length = std::strlen(name);
    // Case and padding around the brackets are ignored, padding inside them is not: "[ Main ]" is
    // no header of "Main". The size is compared first, so front() and back() have characters to
    // look at.
    return line.size() == length + 2 && line.front() == '[' && line.back() == ']' &&
           strncasecmp(line.c_str() + 1, name, length) == 0;
}

// The key's line: the key in any case, then "=", the line end or only padding.
bool isKeyLine(const std::string& text, const char* key) {
    const std::size_t length = std::strlen(key);
    if (length == 0 || text.size() < length || strncasecmp(text.c_str(), key, length) != 0)
        return false;
    const std::string rest = text.substr(length);
    // For the key "Port", the lines "Port=1" and "Port" match; "Ports=1" and "Port =1" do not,
    // since the text after the key must start with "=" or be blank.
    return rest.empty() || rest[0] == '=' || trimmed(rest).empty();
}

// A null buffer or a size below 1 copies nothing, so a caller can ask merely whether an entry
// exists. Longer text is cut to size - 1 characters and still terminated.
void copyOut(char* buffer, int size, const std::string& text) {
    if (buffer && size > 0)
        std::snprintf(buffer, std::size_t(size), "%s", text.c_str());
}

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Fails the whole rewrite: the folder beside the file takes no temporary file.
void reportNoTemporaryFolder() {
    platform::showMessage(
        {"Cannot establish directory for temporary files.\n\nPlease exit debugger, setup your "
         "system TEMP/TMP environment variables\nand then start debugger again.",
         "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

} // namespace

IniConfigFile::~IniConfigFile() {
    Close();
}

// Opens path_ and takes the lock without waiting: a file held by another user fails at once. The
// lock belongs to this stream, so closing the stream gives it up.
bool IniConfigFile::reopen(bool readOnly) {
    // Only a file: a FIFO would hold the JTAG layer until something wrote to it.
    file_ = platform::openFileStream(path_, readOnly ? "rb" : "rb+");
    if (!file_)
        return false;
    // Others may read a file we only read; nobody else may touch one we edit.
    if (flock(fileno(file_), (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    readOnly_ = readOnly;
    return true;
}

int IniConfigFile::Open(const char* path, int readOnly) {
    // One object holds one file; a second Open without Close is refused and leaves the first as it
    // is.
    if (file_ || !path || std::strlen(path) > MaxPath)
        return 0;
    path_ = path;
    section_ = -1;
    if (!reopen(readOnly != 0)) {
        path_.clear();
        return 0;
    }
    return 1;
}

int IniConfigFile::Create(const char* path) {
    if (file_ || !path || std::strlen(path) > MaxPath)
        return 0;
    path_ = path;
    section_ = -1;
    if (!reopen(false)) {
        // The "w" stream only brings the file into being. It is closed again so that reopen can
        // supply the read and write stream together with its lock.
        std::FILE* made = platform::openFileStream(path_, "w");
        if (made == nullptr || (std::fclose(made), !reopen(false))) {
            path_.clear();
            return 0;
        }
    }
    if (ftruncate(fileno(file_), 0) != 0) {
        Close();
        return 0;
    }
    // ftruncate changes the length but not the stream's position, so the position is set to the
    // start separately.
    std::rewind(file_);
    return 1;
}

// Succeeds with nothing open as well. The append flag and its lock are kept for the next file.
int IniConfigFile::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    section_ = -1;
    return 1;
}

// Reads the line at an offset and leaves the stream at the start of the following one. For
// "a=1\r\nb" at 0 the length is 3 and next is 5. False at the end of the file is what stops the
// loops of the callers.
bool IniConfigFile::readLine(long at, Line& line) {
    if (!file_ || std::fseek(file_, at, SEEK_SET) != 0)
        return false;
    line.start = at;
    line.text.clear();
    int c = std::fgetc(file_);
    if (c == EOF)
        return false;
    // The length counts the whole line (a rewrite in place needs it); the text keeps no more than any
    // caller reads of it, so that a file without line ends cannot take the memory.
    line.length = 0;
    while (c != EOF && c != '\n' && c != '\r') {
        if (line.text.size() < MaxLineText)
            line.text.push_back(char(c));
        ++line.length;
        c = std::fgetc(file_);
    }
    if (c == '\r') {
        c = std::fgetc(file_);
        // A lone "\r" ends a line too; the character read to look for "\n" then belongs to the
        // next line and goes back before ftell is taken.
        if (c != '\n' && c != EOF)
            std::ungetc(c, file_);
    }
    line.next = std::ftell(file_);
    return true;
}

int IniConfigFile::SelectSection(const char* name) {
    // The old selection is dropped first, so a failed search leaves no section selected and later
    // key calls fail instead of using the previous section.
    section_ = -1;
    if (!file_ || !name)
        return 0;
    Line line;
    for (long at = 0; readLine(at, line); at = line.next) {
        if (isHeaderOf(line.text, name)) {
            section_ = line.start;
            return 1;
        }
    }
    return 0;
}

int IniConfigFile::AddSection(const char* name) {
    if (!file_ || !name || readOnly_)
        return 0;
    if (SelectSection(name))
        return 1;
    if (std::fseek(file_, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file_);
    std::string text = end > 0 ? "\r\n" : "";
    // A last line without its end would otherwise run into the blank line.
    if (end > 0) {
        std::fseek(file_, end - 1, SEEK_SET);
        const int last = std::fgetc(file_);
        if (last != '\n' && last != '\r')
            text.insert(0, "\r\n");
    }
    // The offset of the "[" once the text is written. A file of 3 bytes without a line end gets
    // two line ends in front, 3 + 4 = 7; an empty file gets none and the header sits at 0.
    const long header = end + long(text.size());
    text += "[" + std::string(name) + "]\r\n";
    std::fseek(file_, end, SEEK_SET);
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        return 0;
    section_ = header;
    return 1;
}

int IniConfigFile::TruncateAfterSection(const char* name) {
    if (readOnly_ || !SelectSection(name))
        return 0;
    Line header;
    if (!readLine(section_, header))
        return 0;
    std::fseek(file_, 0, SEEK_END);
    // Everything behind the header line goes, the following sections included; the header stays
    // and remains selected.
    return rewrite(header.next, "", std::ftell(file_) - header.next) ? 1 : 0;
}

int IniConfigFile::ClearSection(const char* name) {
    if (readOnly_ || !SelectSection(name))
        return 0;
    Line line;
    if (!readLine(section_, line))
        return 0;
    const long first = line.next;
    long end = first;
    for (long at = first; readLine(at, line) && !endsSection(line.text); at = line.next)
        end = line.next;
    // A section without entries is already clear and counts as success without a rewrite. The
    // blank line that ended the entries is kept.
    return end == first || rewrite(first, "", end - first) ? 1 : 0;
}

int IniConfigFile::DeleteSection(const char* name) {
    if (!file_ || readOnly_)
        return 0;
    // A section that does not exist is as good as deleted, hence success.
    if (!SelectSection(name))
        return 1;
    const long first = section_;
    section_ = -1;
    Line line;
    readLine(first, line);
    long end = line.next;
    // Unlike ClearSection this runs on to the next line that starts with "[", padding aside, so
    // blank lines and whatever follows them within the section go as well.
    for (long at = end; readLine(at, line) && trimmed(line.text).rfind('[', 0) != 0; at = line.next)
        end = line.next;
    return rewrite(first, "", end - first) ? 1 : 0;
}

// Gives the first matching line behind the header, with the offsets an edit needs. On false the
// contents of `line` mean nothing.
bool IniConfigFile::findKey(const char* key, Line& line) {
    if (!file_ || section_ < 0 || !key || !readLine(section_, line))
        return false;
    for (long at = line.next; readLine(at, line) && !endsSection(line.text); at = line.next) {
        if (isKeyLine(line.text, key))
            return true;
    }
    return false;
}

int IniConfigFile::DeleteKey(const char* key) {
    Line line;
    if (readOnly_ || !findKey(key, line))
        return 0;
    return rewrite(line.start, "", line.next - line.start) ? 1 : 0;
}

int IniConfigFile::GetKeyName(int index, char* buffer, int size, int wholeLine) {
    Line line;
    if (!file_ || section_ < 0 || index < 0 || !readLine(section_, line))
        return 0;
    for (long at = line.next; readLine(at, line) && !endsSection(line.text); at = line.next) {
        // The index counts from 0 over all lines of the section, so a comment line takes a number
        // as well.
        if (index-- > 0)
            continue;
        std::string text = line.text;
        if (!wholeLine)
            text = text.substr(0, text.find('='));
        copyOut(buffer, size, trimmed(text));
        return 1;
    }
    return 0;
}

std::vector<std::string> IniConfigFile::keyNames(int wholeLine, std::size_t size) {
    std::vector<std::string> names;
    Line line;
    // A size of 0 is turned away here because size - 1 below would wrap to a huge number.
    if (!file_ || section_ < 0 || size == 0 || !readLine(section_, line))
        return names;
    // One pass from the section's line: each entry read once, however many there are.
    for (long at = line.next; readLine(at, line) && !endsSection(line.text); at = line.next) {
        std::string text = wholeLine ? line.text : line.text.substr(0, line.text.find('='));
        // As the entry would be copied out as a C text.
        text = trimmed(text).substr(0, text.find('\0'));
        if (text.size() > size - 1)
            text.resize(size - 1);
        names.push_back(std::move(text));
    }
    return names;
}

int IniConfigFile::GetStringIn(const char* section, const char* key, char* buffer, int size) {
    if (section && !SelectSection(section))
        return 0;
    return GetString(key, buffer, size);
}

int IniConfigFile::GetString(const char* key, char* buffer, int size) {
    Line line;
    if (!findKey(key, line))
        return 0;
    const std::size_t equals = line.text.find('=');
    // A key line without "=" exists but has no value: the result is an empty text and success.
    std::string value = equals == std::string::npos ? "" : line.text.substr(equals + 1);
    // Takes off the padding that WriteKey leaves behind a value. For a value of spaces alone the
    // search gives npos, npos + 1 is 0, and the whole text is erased. Leading spaces stay.
    value.erase(value.find_last_not_of(' ') + 1);
    copyOut(buffer, size, value);
    return 1;
}

int IniConfigFile::GetBoolIn(const char* section, const char* key, int* out) {
    if (section && !SelectSection(section))
        return 0;
    return GetBool(key, out);
}

// Three outcomes share two results: a recognised word gives 1 and sets `out`, while a missing key
// and an unknown word both give 0 and leave `out` untouched, so a caller can preset its default.
int IniConfigFile::GetBool(const char* key, int* out) {
    char value[512];
    if (!GetString(key, value, sizeof value))
        return 0;
    for (const char* word : {"yes", "on", "true"}) {
        if (strcasecmp(value, word) == 0) {
            if (out)
                *out = 1;
            return 1;
        }
    }
    for (const char* word : {"no", "off", "false"}) {
        if (strcasecmp(value, word) == 0) {
            if (out)
                *out = 0;
            return 1;
        }
    }
    return 0;
}

int IniConfigFile::ScanValueIn(const char* section, const char* key, const char* format, void* out) {
    if (section && !SelectSection(section))
        return 0;
    return ScanValue(key, format, out);
}

int IniConfigFile::ScanValue2In(const char* section, const char* key, const char* format, void* out1,
                                void* out2) {
    if (section && !SelectSection(section))
        return 0;
    return ScanValue2(key, format, out1, out2);
}

int IniConfigFile::ScanValue(const char* key, const char* format, void* out) {
    char value[512];
    if (!format || !GetString(key, value, sizeof value))
        return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format must hold one conversion that suits the type behind `out`. An empty value makes
    // sscanf return EOF, which counts as failure.
    return std::sscanf(value, format, out) == 1 ? 1 : 0;
}

int IniConfigFile::ScanValue2(const char* key, const char* format, void* out1, void* out2) {
    char value[512];
    if (!format || !GetString(key, value, sizeof value))
        return 0;
    // If only the first conversion succeeds the result is 0, yet `out1` has already been written.
    return std::sscanf(value, format, out1, out2) == 2 ? 1 : 0;
#pragma GCC diagnostic pop
}

long IniConfigFile::insertionPoint(const char* key, int where) {
    Line line;
    readLine(section_, line);
    long point = line.next;
    if (where == 1)
        return point;
    const std::string wanted = upper(key);
    for (long at = point; readLine(at, line) && !endsSection(line.text); at = line.next) {
        // The whole line is compared with the bare key, in capitals. Adding "Beta" to "Alpha=1"
        // and "Gamma=2" passes "ALPHA=1" and stops at "GAMMA=2". The lines are not sorted; the
        // first greater one decides.
        if (where == 0 && upper(line.text) > wanted)
            return line.start;
        point = line.next;
    }
    return point;
}

int IniConfigFile::WriteKey(const char* key, const char* value, int where) {
    if (!file_ || readOnly_ || section_ < 0 || !key || !*key)
        return 0;
    // A null value writes the bare key without "=", an empty one writes "key=".
    const std::string cleanValue = value ? trimmed(value) : "";
    if (std::strlen(key) + cleanValue.size() > 509)
        return 0;
    std::string text = value ? std::string(key) + "=" + cleanValue : std::string(key);

    // In append mode the line goes to the end of the file whatever section is selected, with no
    // search for an older entry and no spare room behind it.
    if (append_) {
        text += "\r\n";
        return std::fseek(file_, 0, SEEK_END) == 0 &&
                       std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                       std::fflush(file_) == 0
                   ? 1
                   : 0;
    }

    Line old;
    if (findKey(key, old)) {
        if (old.length >= long(text.size())) {
            // Filling up with spaces keeps the line's length, so no later byte moves. "Speed=100"
            // with its 12 spaces is 21 long; "Speed=20000" takes 11 of them and gets 10 spaces.
            text.append(std::size_t(old.length) - text.size(), ' ');
            return std::fseek(file_, old.start, SEEK_SET) == 0 &&
                           std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                           std::fflush(file_) == 0
                       ? 1
                       : 0;
        }
        if (!rewrite(old.start, "", old.next - old.start))
            return 0;
    }
    // Looked up only after the old line is gone, because its removal moves the offsets behind it.
    // For a key that was rewritten in place `where` has no effect.
    const long at = insertionPoint(key, where);
    // A last line that lacks its end gets one before the new line.
    std::string prefix;
    if (at > 0) {
        std::fseek(file_, at - 1, SEEK_SET);
        const int last = std::fgetc(file_);
        if (last != '\n' && last != '\r')
            prefix = "\r\n";
    }
    return rewrite(at, prefix + text + std::string(Slack, ' ') + "\r\n", 0) ? 1 : 0;
}

int IniConfigFile::WriteKeyIn(const char* section, const char* key, const char* value, int where) {
    // The section is made if it is missing, and it stays even when WriteKey then refuses the key
    // or value.
    if (section && !AddSection(section))
        return 0;
    return WriteKey(key, value, where);
}

int IniConfigFile::writeValue(const char* section, const char* key, const char* format, va_list args) {
    char value[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Text beyond 511 characters is cut here; WriteKey then applies its own limit to key and value
    // together.
    std::vsnprintf(value, sizeof value, format ? format : "", args);
#pragma GCC diagnostic pop
    return section ? WriteKeyIn(section, key, value, 0) : WriteKey(key, value, 0);
}

int IniConfigFile::WriteFormattedIn(const char* section, const char* key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null section must fail here, since writeValue would take it to mean the selected one.
    const int result = section ? writeValue(section, key, format, args) : 0;
    va_end(args);
    return result;
}

int IniConfigFile::WriteFormatted(const char* key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = writeValue(nullptr, key, format, args);
    va_end(args);
    return result;
}

int IniConfigFile::WriteBoolIn(const char* section, const char* key, int flag) {
    return WriteKeyIn(section, key, flag ? "yes" : "no", 0);
}

int IniConfigFile::WriteBool(const char* key, int flag) {
    return WriteKey(key, flag ? "yes" : "no", 0);
}

const char* IniConfigFile::GetPath() {
    // Empty while no file is open. The pointer holds only until the path changes, as in Open,
    // Create or Close.
    return path_.c_str();
}

int IniConfigFile::IsOpen() {
    return file_ ? 1 : 0;
}

// Sets where the next ReadLine starts. The other methods move the same stream position, so a loop
// over ReadLine should not mix them in without setting it again.
int IniConfigFile::SetPosition(long position) {
    return file_ && std::fseek(file_, position, SEEK_SET) == 0 ? 1 : 0;
}

int IniConfigFile::ReadLine(char* buffer, int size, int trim) {
    if (!file_ || !buffer || size < 2)
        return 0;
    Line line;
    if (!readLine(std::ftell(file_), line))
        return 0;
    // Two places are kept for "\n" and the terminator: a size of 10 takes at most 8 characters of
    // the line. The rest of a longer line is skipped, not given by the next call.
    const std::string text = (trim ? trimmed(line.text) : line.text).substr(0, std::size_t(size - 2)) + "\n";
    copyOut(buffer, size, text);
    std::fseek(file_, line.next, SEEK_SET);
    return 1;
}

int IniConfigFile::SetAppendMode(int flag) {
    // While locked the flag stays as it is, and 0 is returned whatever its value.
    if (appendLocked_)
        return 0;
    const int previous = append_ ? 1 : 0;
    append_ = flag != 0;
    return previous;
}

int IniConfigFile::LockAppendMode(int flag) {
    const int previous = appendLocked_ ? 1 : 0;
    appendLocked_ = flag != 0;
    return previous;
}

// Builds the new content in memory, has it put in place and goes on with the replaced file.
// Callers must take offsets behind `at` as void afterwards.
bool IniConfigFile::rewrite(long at, const std::string& text, long skip) {
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file_);
    std::string content(std::size_t(size), '\0');
    std::rewind(file_);
    if (size > 0 && std::fread(content.data(), 1, content.size(), file_) != content.size())
        return false;
    // Checked before anything is written, so offsets outside the file leave it unchanged.
    if (at < 0 || at > size || skip < 0 || at + skip > size)
        return false;
    content.replace(std::size_t(at), std::size_t(skip), text);

    // A file reached through a link is replaced where it lies, keeping its rights; the link stays.
    if (!platform::replaceFileContent(path_, content)) {
        reportNoTemporaryFolder();
        return false;
    }
    // The old file keeps our lock but is gone from the folder: go on with the new one.
    std::fclose(file_);
    // If the reopen fails the edit is already in the file, but the result is false and the object
    // has no open stream, which IsOpen shows.
    file_ = nullptr;
    return reopen(false);
}
