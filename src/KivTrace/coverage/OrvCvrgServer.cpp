#include "KivTrace/coverage/OrvCvrgServer.h"

#include <algorithm>
#include <strings.h>

#include "interfaces/IOrvCvrg.h"

namespace {
constexpr std::uint32_t granuleMask = OrvCvrgServer::granuleSize - 1;

std::uint32_t granuleStart(std::uint32_t address) {
    return address & ~granuleMask;
}

std::uint32_t granuleEnd(std::uint32_t address) {
    return address | granuleMask;
}

// Each repeat of a search follows a load that added coverage, so a sound monitor has read one more of
// the space's 1024 granules each time; a monitor that keeps answering "not loaded" must not hold a view
// in a loop.
constexpr int maxReloads = 1025;
} // namespace

int OrvCvrgServer::LinkAttach(const char* name, void* object) {
    const std::lock_guard lock(mutex_);
    if (name == nullptr)
        return 1;
    if (strcasecmp(name, "Src") == 0)
        src_ = static_cast<IOrvCvrgSrc*>(object);
    else if (strcasecmp(name, "Mon") == 0)
        mon_ = static_cast<IOrvCvrgMon*>(object);
    else if (strcasecmp(name, "IOrvXTrace") == 0)
        xtrace_ = object;
    else
        return 1;
    return 0;
}

int OrvCvrgServer::State() const {
    const std::lock_guard lock(mutex_);
    if (!enabled_)
        return 'D';
    return active_ ? 'A' : 'E';
}

const char* OrvCvrgServer::StateText() {
    const std::lock_guard lock(mutex_);
    switch (State()) {
    case 'A':
        stateText_ = "Active";
        break;
    case 'D':
        stateText_ = "Disabled";
        break;
    case 'E':
        stateText_ =
            "Enabled (" + std::to_string(ranges_.count()) + (ranges_.count() == 1 ? " range)" : " ranges)");
        break;
    default:
        stateText_ = "???";
    }
    return stateText_.c_str();
}

int OrvCvrgServer::AddRange(std::uint32_t start, std::uint32_t end, std::uint32_t) {
    const std::lock_guard lock(mutex_);
    return ranges_.insert(start, end == 0 ? start : end);
}

void OrvCvrgServer::RunStarted() {
    const std::lock_guard lock(mutex_);
    active_ = 1;
    if (!enabled_)
        return;
    if (!accumulate_) {
        ranges_.clear();
        if (mon_ != nullptr)
            mon_->Clear();
    }
    ++changeCount_;
}

void OrvCvrgServer::RunStopped() {
    const std::lock_guard lock(mutex_);
    active_ = 0;
    if (!enabled_)
        return;
    if (!accumulate_)
        ranges_.clear();
    if (mon_ != nullptr)
        mon_->ClearMap();
    ++changeCount_;
}

std::int32_t OrvCvrgServer::HoleCount(std::uint32_t from, std::uint32_t to) {
    const std::lock_guard lock(mutex_);
    if (to == 0)
        to = from;
    std::uint32_t start = from;
    std::uint32_t end = to;
    std::int32_t index = FindRange(-1, start, end);
    if (index < 0)
        return -1;
    std::int32_t holes = 0;
    for (;;) {
        if (start > from)
            ++holes;
        if (end >= to)
            return holes;
        start = from;
        end = to;
        index = FindRange(index, start, end);
        if (index < 0)
            return holes + 1;
    }
}

int OrvCvrgServer::storedSearch(std::int32_t index, std::uint32_t a, std::uint32_t b, std::uint32_t& start,
                                std::uint32_t& end) {
    const std::int32_t count = ranges_.count();
    const bool up = a <= b;
    std::int32_t found = -1;
    if (index != -1) {
        const std::int32_t candidate = up ? index + 1 : index - 1;
        const std::uint32_t low = std::min(a, b);
        const std::uint32_t high = std::max(a, b);
        if (candidate >= 0 && candidate < count && ranges_[candidate].start <= high &&
            ranges_[candidate].end >= low)
            found = candidate;
    } else if (up) {
        std::int32_t i =
            searchHint_ >= 0 && searchHint_ < count && ranges_[searchHint_].start < a ? searchHint_ : 0;
        for (; i < count; ++i) {
            if (ranges_[i].start > b)
                return -1;
            if (ranges_[i].end >= a) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            searchHint_ = count - 1;
            return -1;
        }
    } else {
        std::int32_t i =
            searchHint_ >= 0 && searchHint_ < count && ranges_[searchHint_].end > a ? searchHint_ : count - 1;
        for (; i >= 0; --i) {
            if (ranges_[i].end < b)
                return -1;
            if (ranges_[i].start <= a) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            searchHint_ = count - 1;
            return -1;
        }
    }
    if (found < 0)
        return -1;
    start = ranges_[found].start;
    end = ranges_[found].end;
    if (index == -1)
        searchHint_ = found;
    return found;
}

// The monitor's answer, taken only when it lies in the window asked: an answer outside it would turn a
// walk back on itself.
bool OrvCvrgServer::findRun(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t& found) {
    if (!mon_->FindRange(covered, from, to, &found))
        return false;
    return from <= to ? found >= from && found <= to : found <= from && found >= to;
}

bool OrvCvrgServer::isLoaded(std::uint32_t first, std::uint32_t last) {
    return mon_->IsRangeLoaded(first, last);
}

std::int32_t OrvCvrgServer::FindRange(std::int32_t index, std::uint32_t& start, std::uint32_t& end) {
    const std::lock_guard lock(mutex_);
    const std::uint32_t a = start;
    const std::uint32_t b = end;
    const bool up = a <= b;
    std::int32_t found = storedSearch(index, a, b, start, end);
    // Without a monitor (or with a trace module feeding AddRange) the stored ranges are all there is.
    for (int reload = 0; mon_ != nullptr && xtrace_ == nullptr && reload < maxReloads; ++reload) {
        bool added = false;
        if (found >= 0) {
            const std::uint32_t s = start;
            const std::uint32_t e = end;
            if (up) {
                if (s > a && !isLoaded(a, s - 1))
                    added |= loadWindow(a, s - 1);
                if (e < b && !isLoaded(e + 1, b))
                    added |= loadWindow(e + 1, b);
            } else {
                if (s < a && !isLoaded(s + 1, a))
                    added |= loadWindow(a, s + 1);
                if (e > b && !isLoaded(b, e - 1))
                    added |= loadWindow(e - 1, b);
            }
        } else if (!isLoaded(std::min(a, b), std::max(a, b))) {
            added = loadWindow(a, b);
        }
        if (!added)
            break;
        start = a;
        end = b;
        found = storedSearch(index, a, b, start, end);
    }
    if (found >= 0 && up) {
        start = std::max(start, a);
        end = std::min(end, b);
    }
    return found;
}

bool OrvCvrgServer::loadWindow(std::uint32_t from, std::uint32_t to) {
    if (xtrace_ != nullptr || mon_ == nullptr)
        return false;
    return from <= to ? loadUpwards(from, to) : loadDownwards(from, to);
}

// The window is widened to whole granules, except where the first granule is loaded already: its runs
// are in the set, and walking them again at every step of a walk over the ranges would cost the whole
// granule per range.
bool OrvCvrgServer::loadUpwards(std::uint32_t requested, std::uint32_t to) {
    // Nothing above the space is ever covered: a run that reaches its top ends there, not at the end of
    // the window asked.
    if (requested > spaceTop)
        return false;
    const std::uint32_t from =
        isLoaded(granuleStart(requested), granuleStart(requested)) ? requested : granuleStart(requested);
    to = std::min(granuleEnd(to), spaceTop);
    bool added = false;
    auto add = [&](std::uint32_t first, std::uint32_t last) { added |= ranges_.insert(first, last) == 1; };
    std::uint32_t s = 0;
    if (!findRun(true, from, to, s))
        return false;
    for (;;) {
        if (s >= to) {
            add(s, to);
            break;
        }
        std::uint32_t u = 0;
        if (!findRun(false, s, to, u) || u <= s) {
            add(s, to);
            break;
        }
        add(s, u - 1);
        // The load stops at the end of the granule that holds the first covered run asked for, but not
        // before the end of the granule where that run ends: the monitor has loaded that one to find
        // the end, and would answer it as loaded from then on though nothing of it was entered here.
        if (s >= requested)
            to = std::max(granuleEnd(s), granuleEnd(u));
        if (u >= to)
            break;
        if (!findRun(true, u + 1, to, s))
            break;
        if (s >= to) {
            add(s, to);
            break;
        }
    }
    return added;
}

bool OrvCvrgServer::loadDownwards(std::uint32_t requested, std::uint32_t to) {
    if (to > spaceTop)
        return false;
    requested = std::min(requested, spaceTop);
    const std::uint32_t from =
        isLoaded(granuleStart(requested), granuleStart(requested)) ? requested : granuleEnd(requested);
    to = granuleStart(to);
    bool added = false;
    auto add = [&](std::uint32_t first, std::uint32_t last) { added |= ranges_.insert(first, last) == 1; };
    std::uint32_t s = 0;
    if (!findRun(true, from, to, s))
        return false;
    for (;;) {
        if (s <= to) {
            add(to, s);
            break;
        }
        std::uint32_t u = 0;
        if (!findRun(false, s, to, u) || u >= s) {
            add(to, s);
            break;
        }
        add(u + 1, s);
        if (s <= requested)
            to = std::min(granuleStart(s), granuleStart(u));
        if (u <= to)
            break;
        if (!findRun(true, u - 1, to, s))
            break;
        if (s <= to) {
            add(to, s);
            break;
        }
    }
    return added;
}
