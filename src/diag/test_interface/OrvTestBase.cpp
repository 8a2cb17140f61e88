#include "diag/test_interface/OrvTestBase.h"

#include <cctype>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skipBlanks(const char*& p) {
    while (isBlank(*p))
        ++p;
}

void copyCut(char* buffer, const std::string& text, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The item as GetParamList writes it: quotes when the value holds "=" or ",", a backslash before each
// quote and backslash.
std::string listItem(const char* name, const char* value) {
    std::string escaped;
    bool quote = false;
    for (const char* v = value; *v; ++v) {
        if (*v == '"' || *v == '\\')
            escaped += '\\';
        // A backslash or quote is read back as escaped only between quotes, so such values are quoted
        // too: a list read back gives the values it was written from.
        if (*v == '=' || *v == ',' || *v == '"' || *v == '\\')
            quote = true;
        escaped += *v;
    }
    // Blanks at either end of an unquoted value are not read back.
    const std::size_t length = std::strlen(value);
    if (length && (isBlank(value[0]) || isBlank(value[length - 1])))
        quote = true;
    std::string item = name;
    item += '=';
    if (quote)
        item += '"' + escaped + '"';
    else
        item += escaped;
    return item;
}

} // namespace

OrvTestBase::OrvTestBase() {
    OrvObject::setInterface(IORV_TEST_NAME, IORV_TEST_VERSION);
}

void OrvTestBase::setIdentity(const char* name, int version) {
    OrvObject::setName(name);
    OrvObject::setVersion(version);
}

void OrvTestBase::setError(const std::string& text) {
    error_ = text.substr(0, ERROR_SIZE - 1);
}

int OrvTestBase::SetParamList(const char* list) {
    clearError();
    if (!list)
        return 1;
    const char* p = list;
    std::string name;
    std::string value;
    auto fail = [&] {
        setError("Error in " + name.substr(0, 200) + "=" + value.substr(0, 200));
        return 0;
    };
    while (*p) {
        name.clear();
        value.clear();
        skipBlanks(p);
        if (!std::isalpha(static_cast<unsigned char>(*p)))
            return fail();
        while (std::isalnum(static_cast<unsigned char>(*p))) {
            if (name.size() == PARAM_TEXT_MAX)
                return fail();
            name += *p++;
        }
        skipBlanks(p);
        if (*p != '=')
            return fail();
        ++p;
        skipBlanks(p);
        if (*p == '"') {
            ++p;
            for (;;) {
                if (!*p)
                    return fail();
                if (*p == '"') {
                    ++p;
                    break;
                }
                if (*p == '\\' && !*++p)
                    return fail();
                if (value.size() == PARAM_TEXT_MAX)
                    return fail();
                value += *p++;
            }
        } else {
            while (*p && *p != ',') {
                if (value.size() == PARAM_TEXT_MAX)
                    return fail();
                value += *p++;
            }
            while (!value.empty() && isBlank(value.back()))
                value.pop_back();
        }
        skipBlanks(p);
        if (*p && *p != ',')
            return fail();
        ParamSet(name.c_str(), value.c_str());
        if (*p == ',')
            ++p;
    }
    return 1;
}

void OrvTestBase::GetParamList(char* buffer) {
    if (!buffer)
        return;
    std::string text;
    // Names and values may be as long as the buffers the parameter slots take.
    std::string name(2 * ORV_TEXT_BUFFER_SIZE, '\0');
    std::string value(4 * ORV_TEXT_BUFFER_SIZE, '\0');
    const int count = ParamCount();
    for (int i = 0; i < count; ++i) {
        name[0] = value[0] = '\0';
        if (!ParamGetName(i, name.data()) || !ParamGetValue(name.c_str(), value.data()))
            continue;
        const std::string item = listItem(name.c_str(), value.c_str());
        // The bound covers all that is written, quotes and backslashes included, so the caller's buffer
        // of 2049 bytes always holds the text.
        if (text.size() + (text.empty() ? 0 : 1) + item.size() > PARAM_LIST_MAX)
            break;
        if (!text.empty())
            text += ',';
        text += item;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int OrvTestBase::SetOutput(std::ostream* stream, std::int32_t level) {
    if (level < 0)
        return 0;
    output_ = stream;
    outputLevel_ = stream ? level : 0;
    return 1;
}

int OrvTestBase::LastError(char* buffer) {
    if (!buffer)
        return 0;
    copyCut(buffer, error_, ORV_TEST_ERROR_SIZE);
    return int(std::min<std::size_t>(error_.size(), ORV_TEST_ERROR_SIZE - 1)) + 1;
}

void OrvTestBase::Stat(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) {
    for (std::uint32_t* counter : {a, b, c, d})
        if (counter)
            *counter = 0;
}
