#include "diag/Sondrel/ListBoxLogStream.h"

#include <utility>

namespace sondrel {

namespace {
// Without a window there is no font to measure; the dialog's font is about this wide.
constexpr int kHeadlessCharacterWidth = 8;
} // namespace

ListBoxLogStream::ListBoxLogStream(LogListView* view, int maxLineCount)
    : std::ostream(nullptr), buffer_(*this), view_(view), maxLineCount_(maxLineCount),
      mainThread_(std::this_thread::get_id()) {
    rdbuf(&buffer_);
}

ListBoxLogStream::~ListBoxLogStream() {
    flush();
    std::lock_guard lock(mutex_);
    buffer_.passOnAll();
}

void ListBoxLogStream::setMirror(std::ostream* mirror) {
    std::lock_guard lock(mutex_);
    mirror_ = mirror;
}

void ListBoxLogStream::addListLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::ostream* mirror = std::exchange(mirror_, nullptr);
    openLine_ = false;
    sink(line, true);
    mirror_ = mirror;
}

void ListBoxLogStream::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    openLine_ = false;
    selectedLine_ = -1;
    if (view_)
        view_->removeAllLines();
}

std::vector<std::string> ListBoxLogStream::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

int ListBoxLogStream::selectedLine() const {
    std::lock_guard lock(mutex_);
    return selectedLine_;
}

int ListBoxLogStream::horizontalExtent() const {
    std::lock_guard lock(mutex_);
    return horizontalExtent_;
}

bool ListBoxLogStream::lineOpen() const {
    std::lock_guard lock(mutex_);
    return openLine_;
}

ListBoxLogStream::LineBuffer::int_type ListBoxLogStream::LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    std::lock_guard lock(owner_.mutex_);
    const auto entry = pending_.try_emplace(std::this_thread::get_id()).first;
    Pending& pending = entry->second;
    const bool afterReturn = std::exchange(pending.afterReturn, ch == '\r');
    if (ch == '\r') {
        pending.text += ch;
        passOn(pending, true);
    } else if (ch == '\n') {
        // "\r\n" is one line end, as the texts of the other platform's programs and files write it.
        if (!afterReturn)
            passOn(pending, true);
        else
            owner_.giveBackLine();
    } else {
        if (pending.text.size() >= kLineBufferSize)
            passOn(pending, false);
        pending.text += ch;
    }
    settle(entry);
    return c;
}

int ListBoxLogStream::LineBuffer::sync() {
    std::lock_guard lock(owner_.mutex_);
    if (const auto found = pending_.find(std::this_thread::get_id()); found != pending_.end()) {
        passOn(found->second, false);
        settle(found);
    }
    if (owner_.view_ && std::this_thread::get_id() == owner_.mainThread_)
        owner_.view_->showWritten();
    return 0;
}

void ListBoxLogStream::LineBuffer::passOnAll() {
    for (auto& [thread, pending] : pending_)
        passOn(pending, false);
    pending_.clear();
}

// Called with the owner's lock held, so that whole chunks reach the list in the order they were written.
void ListBoxLogStream::LineBuffer::passOn(Pending& pending, bool lineEnd) {
    if (!pending.text.empty() || lineEnd)
        owner_.sink(pending.text, lineEnd);
    pending.text.clear();
}

void ListBoxLogStream::LineBuffer::settle(Entries::iterator entry) {
    if (entry->second.text.empty() && !entry->second.afterReturn)
        pending_.erase(entry);
}

// The carriage return that emptied the open line was the first half of a line end: the line it emptied
// is shown again, ended. The mirror already has it.
void ListBoxLogStream::giveBackLine() {
    std::optional<std::string> line = std::exchange(emptied_, std::nullopt);
    if (!line || !openLine_ || lines_.empty() || !lines_.back().empty())
        return;
    lines_.pop_back();
    if (view_)
        view_->removeLastLine();
    openLine_ = false;
    std::ostream* mirror = std::exchange(mirror_, nullptr);
    sink(*line, true);
    mirror_ = mirror;
}

void ListBoxLogStream::sink(const std::string& text, bool lineEnd) {
    if (text.empty() && !lineEnd)
        return;
    emptied_.reset();
    if (mirror_) {
        *mirror_ << text;
        if (lineEnd)
            *mirror_ << '\n';
        mirror_->flush();
    }
    if (characterWidth_ < 0)
        characterWidth_ = view_ ? view_->characterWidth() : kHeadlessCharacterWidth;

    std::string line = text;
    bool keepOpen = false;
    if (openLine_ && !lines_.empty()) {
        std::string last = std::move(lines_.back());
        lines_.pop_back();
        if (view_)
            view_->removeLastLine();
        if (!text.empty() && text[0] == '\r') {
            // A progress display starts its next state with a carriage return: the shown line is
            // emptied and stays open for what follows.
            line.clear();
            keepOpen = true;
            emptied_ = std::move(last);
        } else {
            line = last + text;
        }
    }
    // The carriage return that ended the line is not part of what it shows.
    if (lineEnd && !keepOpen && !line.empty() && line.back() == '\r')
        line.pop_back();
    lines_.push_back(line);
    if (view_)
        view_->addLine(line);

    const int width = (static_cast<int>(line.size()) + 4) * characterWidth_;
    if (width > horizontalExtent_) {
        horizontalExtent_ = width;
        if (view_)
            view_->setHorizontalExtent(width);
    }
    if (static_cast<int>(lines_.size()) > maxLineCount_) {
        lines_.pop_front();
        if (view_)
            view_->deleteFirstLine();
    }
    if (std::this_thread::get_id() == mainThread_) {
        // After the first line went, the new line is the last one, not the index it was added at.
        selectedLine_ = static_cast<int>(lines_.size()) - 1;
        if (view_)
            view_->selectLine(selectedLine_);
    }
    openLine_ = keepOpen || !lineEnd;
}

} // namespace sondrel
