/*
 * Holds an error text, or stands in front of a delegate that holds it. setText() and format()
 * replace the text through store(), while characters written to the stream reach append().
 * getText() asks the delegate first, then the source object, and falls back on its own text. A
 * pointer into text_ is good only until the text next changes.
 */
#include "KivLo/OrvErrMsg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace {

std::atomic<std::uint32_t> errorObjects{0};

IOrvError* errorOf(IOrvInterface* object) {
    if (object == nullptr)
        return nullptr;
    // The cast is unchecked: an object that answers to this name must return an IOrvError or null.
    return static_cast<IOrvError*>(object->AcquireInterface("IOrvError"));
}

} // namespace

OrvErrMsg::OrvErrMsg(IOrvInterface* source)
    : serial_(errorObjects.fetch_add(1) + 1), source_(errorOf(source)) {}

OrvErrMsg::~OrvErrMsg() {
    if (delegate_ != nullptr)
        delegate_->detach(this);
    stream_.flush();
}

IOrvInterface* OrvErrMsg::AcquireInterface(const char* interfaceName) {
    if (interfaceName == nullptr || ::strcasecmp(interfaceName, "IOrvError") != 0)
        return nullptr;
    // The caller gets the delegate itself and from then on talks to it directly.
    if (delegate_ != nullptr)
        return delegate_;
    return this;
}

void OrvErrMsg::setDelegate(IOrvError* error) {
    // The old delegate's text is copied before it is let go, so the message outlives it; setting
    // the same delegate again skips this.
    if (error != delegate_ && delegate_ != nullptr) {
        store(delegate_->getText());
        delegate_->detach(this);
    }
    delegate_ = error;
}

void OrvErrMsg::clear() {
    delegate_ = nullptr;
    empty_ = true;
}

const char* OrvErrMsg::store(const char* text) {
    // Null and "" both only set the flag; text_ keeps its old characters, so readers must check
    // empty_ first.
    if (text == nullptr || *text == '\0') {
        empty_ = true;
        return "";
    }
    text_ = text;
    empty_ = false;
    return text_.c_str();
}

const char* OrvErrMsg::setText(const char* text) {
    if (delegate_ != nullptr)
        return delegate_->setText(text);
    return store(text);
}

const char* OrvErrMsg::format(const char* format, ...) {
    if (format == nullptr)
        return setText(nullptr);
    char small[smallFormatSize];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf() uses up its argument list, so a second pass needs a copy, which every
    // path below must end.
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return setText(nullptr);
    }
    // The length leaves out the terminator, so a text of exactly sizeof small characters does not
    // fit and takes the large buffer.
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        return setText(small);
    }
    std::unique_ptr<char[]> large(new char[formatSize]);
    // Text beyond formatSize - 1 characters is cut.
    std::vsnprintf(large.get(), formatSize, format, again);
    va_end(again);
    return setText(large.get());
}

std::ostream* OrvErrMsg::getStream() {
    if (delegate_ != nullptr)
        return delegate_->getStream();
    return &stream_;
}

const char* OrvErrMsg::getErrorOf(IOrvInterface* object) {
    IOrvError* error = object != nullptr ? errorOf(object) : source_;
    // Asking an object for its own text must not read it through itself again.
    const char* text = error != nullptr && error != this ? error->getText() : nullptr;
    return store(text);
}

const char* OrvErrMsg::getText() {
    if (delegate_ != nullptr)
        return delegate_->getText();
    stream_.flush();
    // With a source, every read takes its current text afresh and replaces what was set or
    // streamed here.
    if (source_ != nullptr)
        store(source_->getText());
    return empty_ ? "" : text_.c_str();
}

void OrvErrMsg::append(const char* text, std::size_t length) {
    // The first write after an empty state must assign, or leftover characters in text_ would come
    // back in front of it.
    if (empty_) {
        text_.assign(text, length);
        empty_ = false;
    } else {
        text_.append(text, length);
    }
}

OrvErrMsg::OrvErrTerminal::int_type OrvErrMsg::OrvErrTerminal::overflow(int_type c) {
    // An end-of-file argument carries no character; not_eof() reports success without adding one.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    owner_.append(&character, 1);
    return c;
}

// Takes a whole run in one append and reports all of it as written.
std::streamsize OrvErrMsg::OrvErrTerminal::xsputn(const char* text, std::streamsize count) {
    owner_.append(text, static_cast<std::size_t>(count));
    return count;
}
