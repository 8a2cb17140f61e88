/*
 * Walks a recorded trace sample by sample, decodes the fields of the current sample and keeps to
 * the samples a filter lets through. Calls that need the source open a Session, which lends
 * source_ for the length of the call and brings the cached count, age and description up to date;
 * the private helpers rely on that and open none. Movement goes through settle, which caches
 * filter verdicts in filterIndex_ and asks findMatch about unknown samples. findMatch hands the
 * source a byte query and checks doubtful candidates with matches; find uses it for the search
 * set.
 */
#include "KivTrace/KivTraceCursor.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "KivTrace/KivTraceRecord.h"
#include "core/KivframeDebug.h"

namespace {

// The verdicts kept per sample in filterIndex_; an unknown one makes settle start a search.
constexpr std::uint8_t unknown = 0;
constexpr std::uint8_t failing = 1;
constexpr std::uint8_t passing = 2;

// Used while no callback is set, so that progress can call through progress_ without a null test;
// 0 tells findMatch to go on.
std::int32_t noProgress(KivTraceIndex, std::int32_t, void*) {
    return 0;
}

// An empty text matches nothing, not even an empty part, while an empty part is found in every
// other text.
bool containsNoCase(const std::string& text, const std::string& part) {
    if (text.empty())
        return false;
    // tolower is undefined for negative values other than EOF, so the character goes through
    // unsigned char first.
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Three bytes are rounded up to four: 20 bits give (20 + 7) / 8 = 3 and therefore 4.
std::uint32_t fieldBytes(std::uint32_t bits) {
    const std::uint32_t bytes = (bits + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// A shift by all 32 bits would be undefined, hence the separate case; a width of 5 gives 0x1F.
std::uint32_t onesOf(std::uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
}

// 0x1234 in 2 bytes goes out as 34 12, whatever the byte order of the host.
void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The conditions of one field stand together in a set; this is where they begin and end.
std::pair<std::size_t, std::size_t> stretchOf(const std::vector<KivTraceCursorCondition>& conditions,
                                              std::int32_t field) {
    // A field without conditions gives begin and end both at conditions.size(), which callers
    // recognise as the empty case.
    std::size_t begin = 0;
    while (begin < conditions.size() && conditions[begin].field != field)
        ++begin;
    std::size_t end = begin;
    while (end < conditions.size() && conditions[end].field == field)
        ++end;
    return {begin, end};
}

// A set holds no more conditions than the trace hardware's query was made for.
bool roomFor(const KivTraceConditionSet& set) {
    if (set.conditions.size() < KivTraceConditionSet::capacity)
        return true;
    KIV_LOG(KivframeDebug::Plain, "Too many conditions");
    return false;
}

} // namespace

// A text must be the only condition of its field, so any earlier condition on the field refuses
// it; addValue keeps the same rule from its side. A null text counts as an empty one. A refusal
// returns 0 and leaves the set unchanged.
std::int32_t KivTraceConditionSet::addText(std::int32_t field, std::int32_t fieldCount, const char* text) {
    if (field < 0 || field >= fieldCount) {
        KIV_LOG(KivframeDebug::Plain, "No such field");
        return 0;
    }
    if (stretchOf(conditions, field).first != conditions.size()) {
        KIV_LOG(KivframeDebug::Plain, "Text must be alone");
        return 0;
    }
    const std::string value = text != nullptr ? text : "";
    if (value.size() > KivTraceCursorCondition::maxText) {
        KIV_LOG(KivframeDebug::Plain, "Too long text to search");
        return 0;
    }
    if (!roomFor(*this))
        return 0;
    KivTraceCursorCondition condition;
    condition.field = field;
    condition.kind = KivTraceCursorCondition::Text;
    condition.text = value;
    conditions.push_back(condition);
    return 1;
}

// Inserts the condition so that its field's stretch stays together, single values ascending and
// the one permitted range last. matches and buildQuery depend on the stretch, and buildQuery also
// on all conditions of a field having the same mask. A refusal returns 0 and leaves the set
// unchanged.
std::int32_t KivTraceConditionSet::addValue(std::int32_t field, std::int32_t fieldCount, std::uint32_t mask,
                                            std::uint32_t lo, std::uint32_t hi) {
    if (field < 0 || field >= fieldCount) {
        KIV_LOG(KivframeDebug::Plain, "No such field");
        return 0;
    }
    if (lo > hi) {
        KIV_LOG(KivframeDebug::Plain, "Wrong range");
        return 0;
    }
    KivTraceCursorCondition condition;
    condition.field = field;
    condition.mask = mask;
    condition.lo = lo;
    condition.hi = hi;
    // A mask of all ones counts as no mask: lo and hi both 5 give Value and 5 to 9 gives Range,
    // while the same pairs under mask 0xFF give the masked kinds.
    if (mask == 0xFFFFFFFFu)
        condition.kind = lo == hi ? KivTraceCursorCondition::Value : KivTraceCursorCondition::Range;
    else
        condition.kind =
            lo == hi ? KivTraceCursorCondition::MaskedValue : KivTraceCursorCondition::MaskedRange;

    const auto [begin, end] = stretchOf(conditions, field);
    std::size_t at = conditions.size();
    if (begin != end) {
        if (conditions[begin].kind == KivTraceCursorCondition::Text) {
            KIV_LOG(KivframeDebug::Plain, "Text must be alone");
            return 0;
        }
        if (conditions[begin].mask != mask) {
            KIV_LOG(KivframeDebug::Plain, "Different mask in previous condition");
            return 0;
        }
        // A range stays at this place, the end of the stretch; a single value may still move
        // forward below.
        at = end;
        for (std::size_t i = begin; i < end; ++i) {
            const KivTraceCursorCondition& each = conditions[i];
            if (condition.isRange() && each.isRange()) {
                KIV_LOG(KivframeDebug::Plain, "Range can be specified only one time");
                return 0;
            }
            if (!condition.isRange() && !each.isRange() && each.lo == lo) {
                KIV_LOG(KivframeDebug::Plain, "Value specified more than one time");
                return 0;
            }
        }
        // With the values 3 and 9 and a range present, a new 5 goes before the 9 and a new 12
        // before the range.
        if (!condition.isRange())
            for (std::size_t i = begin; i < end; ++i)
                if (conditions[i].isRange() || conditions[i].lo > lo) {
                    at = i;
                    break;
                }
    }
    if (!roomFor(*this))
        return 0;
    conditions.insert(conditions.begin() + static_cast<std::ptrdiff_t>(at), condition);
    return 1;
}

// Lends the gate's source to the cursor for one call. The former source_ is remembered because
// calls nest: find opens a Session and then calls seek, which opens another. Without refreshFirst
// only the presence of source and callback is tested.
KivTraceCursor::Session::Session(KivTraceCursor& cursor, bool refreshFirst)
    : cursor_(cursor), key_(cursor.sourceGate_), previous_(cursor.source_) {
    cursor_.source_ = key_.get();
    ok_ = refreshFirst ? cursor_.refresh() : cursor_.source_ != nullptr && cursor_.callback_ != nullptr;
}

KivTraceCursor::Session::~Session() {
    // Gives the enclosing Session its pointer back, so that the rest of the outer call still has
    // its source.
    cursor_.source_ = previous_;
}

KivTraceCursor::KivTraceCursor(std::string_view name)
    : KivTraceCursorBase(name), sourceGate_(std::string(name) + "-traceSrc"),
      record_(std::make_unique<KivTraceRecord>()), progress_(&noProgress) {}

KivTraceCursor::~KivTraceCursor() {
    shutdown();
}

void KivTraceCursor::setCallback(IOrvTraceCallback* callback) {
    callback_ = callback;
}

IOrvTraceCallback* KivTraceCursor::getCallback() {
    return callback_;
}

// False means that the source or the callback is missing. resync runs even then, and without a
// source it leaves an empty trace behind, so no old count outlives a disconnection.
bool KivTraceCursor::refresh() {
    if (source_ == nullptr || callback_ == nullptr) {
        resync();
        return false;
    }
    // Taken before the ages are compared: another server may happen to show the same age, and then
    // only this mark tells that everything must be read again.
    const bool changed = sourceGate_.takeChanged();
    if (!changed && source_->getAge() == age_)
        return true;
    const std::uint32_t state = callback_->GetStateAge();
    // The description is loaded again only for a newer state age or a changed gate, because
    // loading throws away the filter and the search. New samples alone need no more than resync.
    if (state > stateAge_) {
        stateAge_ = state;
        loadDescription(description_, nullptr);
    } else if (changed) {
        loadDescription(description_, nullptr);
    }
    resync();
    return true;
}

// Conditions name their fields by index, so they cannot outlive the description they were made
// for. The pointers that getField returned lead into the record's field list and must not be kept
// across this call either.
std::int32_t KivTraceCursor::loadDescription(const DefTree* def, const char* displayName) {
    description_ = def;
    search_.conditions.clear();
    filter_.conditions.clear();
    filterDirty_ = true;
    sampleLoaded_ = false;
    return record_->loadDescription(def, displayName, callback_) ? 1 : 0;
}

std::string KivTraceCursor::descriptionError() const {
    return record_->error();
}

std::string KivTraceCursor::descriptionSampleError(std::uint32_t sampleSize) const {
    return record_->sampleError(sampleSize);
}

void KivTraceCursor::resync() {
    if (source_ != nullptr) {
        // The age first: should the trace change while it is read, the cursor holds an age older
        // than the source's and reads the trace again, instead of holding the old count under the new
        // age for ever.
        age_ = source_->getAge();
        KivTraceIndex count = 0;
        source_->getCount(count);
        count_ = count;
        sampleSize_ = source_->getSampleSize();
    } else {
        count_ = 0;
        sampleSize_ = 0;
    }
    // Keeps current_ inside the trace: a cursor on sample 500 moves to 99 when the count drops to
    // 100, and an empty trace puts it on 0.
    if (count_ == 0)
        current_ = 0;
    else if (current_ >= count_)
        current_ = count_ - 1;
    // The buffer grows but never shrinks here, so its size may exceed one sample; sampleSize_ is
    // the length that counts.
    if (buffer_.size() < sampleSize_)
        buffer_.assign(sampleSize_, 0);
    // The samples may have changed even where the count has not, so the verdicts and the loaded
    // sample are both dropped.
    filterDirty_ = true;
    sampleLoaded_ = false;
}

void KivTraceCursor::loadSample() {
    if (source_ == nullptr || buffer_.empty() || count_ == 0)
        return;
    source_->getSamples(current_, buffer_.data(), 1);
    sampleLoaded_ = true;
}

// Loads the sample on its first use after sampleLoaded_ was cleared. The pointer leads into
// buffer_, so the bytes behind it change with the next load. Null when there are no samples or a
// sample has no size.
const std::uint8_t* KivTraceCursor::currentSample() {
    if (count_ == 0 || buffer_.size() < sampleSize_ || sampleSize_ == 0)
        return nullptr;
    if (!sampleLoaded_)
        loadSample();
    return buffer_.data();
}

const KivTraceRecordField* KivTraceCursor::recordField(std::int32_t index) const {
    const auto& fields = record_->fields();
    // A huge unsigned field number arrives here as a negative one and is refused like an index
    // past the end.
    if (index < 0 || static_cast<std::size_t>(index) >= fields.size())
        return nullptr;
    return &fields[static_cast<std::size_t>(index)];
}

std::int32_t KivTraceCursor::recordFieldCount() const {
    return static_cast<std::int32_t>(record_->fields().size());
}

// value is 0 when the extraction fails. The bytes are joined lowest first, so 78 56 34 12 gives
// 0x12345678 on every host.
bool KivTraceCursor::valueIn(const KivTraceRecordField& field, const std::uint8_t* sample,
                             std::uint32_t& value) const {
    std::uint8_t bytes[4] = {};
    value = 0;
    if (!KivTraceRecord::extractField(field, sample, sampleSize_, bytes, sizeof bytes))
        return false;
    value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
            std::uint32_t{bytes[3]} << 24;
    return true;
}

std::uint32_t KivTraceCursor::getFieldCount() {
    Session session(*this);
    return session ? static_cast<std::uint32_t>(recordFieldCount()) : 0;
}

const KivTraceField* KivTraceCursor::getField(std::uint32_t index) {
    Session session(*this);
    return session ? recordField(static_cast<std::int32_t>(index)) : nullptr;
}

KivTraceIndex KivTraceCursor::getIndex() {
    Session session(*this);
    return session ? current_ : 0;
}

std::int32_t KivTraceCursor::isFieldPresent(std::uint32_t field) {
    Session session(*this);
    const KivTraceRecordField* each = recordField(static_cast<std::int32_t>(field));
    if (!session || each == nullptr || count_ == 0)
        return 0;
    const std::uint8_t* sample = currentSample();
    if (sample == nullptr)
        return 0;
    return KivTraceRecord::conditionHolds(*each, sample, sampleSize_) ? 1 : 0;
}

// A field without a value gives 0 as well, so a caller that must tell the two apart asks
// isFieldPresent first.
std::uint32_t KivTraceCursor::getFieldValue(std::uint32_t field) {
    Session session(*this);
    const KivTraceRecordField* each = recordField(static_cast<std::int32_t>(field));
    if (!session || each == nullptr)
        return 0;
    // The sample number is the cursor's position and is not read from the sample's bytes.
    if (each->kind == KivTraceField::SampleNumber)
        return current_;
    const std::uint8_t* sample = currentSample();
    std::uint32_t value = 0;
    if (sample != nullptr)
        valueIn(*each, sample, value);
    return value;
}

// The caller's buffer must have room for fieldBytes of the field's width, which is 4 bytes for a
// 24-bit field and not 3. It is cleared first, so without a sample it holds zeros.
void KivTraceCursor::getFieldBytes(std::uint32_t field, std::uint8_t* buffer) {
    Session session(*this);
    const KivTraceRecordField* each = recordField(static_cast<std::int32_t>(field));
    if (!session || each == nullptr || buffer == nullptr)
        return;
    const std::uint32_t bytes = fieldBytes(each->bits);
    if (each->kind == KivTraceField::SampleNumber) {
        // The index fills at most four bytes; shifting it further would be undefined, so higher
        // bytes are set to 0.
        for (std::uint32_t i = 0; i < bytes; ++i)
            buffer[i] = i < 4 ? static_cast<std::uint8_t>(current_ >> (8 * i)) : 0;
        return;
    }
    std::memset(buffer, 0, bytes);
    if (const std::uint8_t* sample = currentSample())
        KivTraceRecord::extractField(*each, sample, sampleSize_, buffer, bytes);
}

std::string KivTraceCursor::getFieldText(std::uint32_t field) {
    Session session(*this);
    if (!session)
        return {};
    return fieldText(field);
}

// Opens no Session of its own. conditionMatches calls it with another sample placed in current_
// and buffer_, and a refresh at that moment could resync and disturb both.
std::string KivTraceCursor::fieldText(std::uint32_t field) {
    const KivTraceRecordField* each = recordField(static_cast<std::int32_t>(field));
    if (each == nullptr || each->kind == KivTraceField::Nothing)
        return {};
    char text[64] = {};
    if (each->kind == KivTraceField::SampleNumber) {
        std::snprintf(text, sizeof text, "%6ld", static_cast<long>(current_));
        return text;
    }
    const std::uint8_t* sample = currentSample();
    std::uint8_t bytes[8] = {};
    // At most eight bytes are taken, as many as value can hold; bytes not filled stay 0 and do not
    // affect it.
    if (sample != nullptr)
        KivTraceRecord::extractField(*each, sample, sampleSize_, bytes,
                                     std::min<std::uint32_t>(8, fieldBytes(each->bits)));
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    switch (each->kind) {
    case KivTraceField::TimeStamp:
        // Stamps of more than 32 bits are printed signed, narrower ones unsigned, both padded to
        // ten characters.
        if (each->bits > 32)
            std::snprintf(text, sizeof text, "%10" PRId64, static_cast<std::int64_t>(value));
        else
            std::snprintf(text, sizeof text, "%10" PRIu32, static_cast<std::uint32_t>(value));
        return text;
    case KivTraceField::Enumeration: {
        std::string name = each->getEnumName(static_cast<std::uint32_t>(value));
        if (!name.empty())
            return name;
        std::snprintf(text, sizeof text, "0x%02lX", static_cast<unsigned long>(value));
        return text;
    }
    default:
        // The number of digits follows the field's size, not the value: a size of 12 gives three
        // digits, so 0xAB is shown as 0AB.
        std::snprintf(text, sizeof text, "%0*" PRIX64, static_cast<int>((each->size + 3) / 4), value);
        return text;
    }
}

// Returns 0 and leaves both outputs unwritten.
std::int32_t KivTraceCursor::getSourceLine(std::int32_t*, std::string*) {
    return 0;
}

// Without a source the answer is 0 too, which a caller cannot tell from an option that is 0.
std::int32_t KivTraceCursor::getMode(std::int32_t group) {
    Session session(*this);
    return session ? source_->getOption(group) : 0;
}

// The last two arguments are ignored.
std::int32_t KivTraceCursor::setMode(std::int32_t group, std::int32_t value, std::int32_t, std::int32_t) {
    Session session(*this);
    return session ? source_->setOption(group, value) : 0;
}

// The address questions from here to findIoAddr return 0 without writing an output or moving the
// cursor, and so need no Session.
std::int32_t KivTraceCursor::getCodeAddr(std::uint32_t*) {
    return 0;
}
std::int32_t KivTraceCursor::getDataAddr(std::uint32_t*) {
    return 0;
}
std::int32_t KivTraceCursor::getIoAddr(std::uint32_t*) {
    return 0;
}
std::int32_t KivTraceCursor::findCodeAddr(std::uint32_t) {
    return 0;
}
std::int32_t KivTraceCursor::findDataAddr(std::uint32_t) {
    return 0;
}
std::int32_t KivTraceCursor::findIoAddr(std::uint32_t) {
    return 0;
}

std::int32_t KivTraceCursor::saveTrace(const char* file, std::string& message) {
    Session session(*this);
    if (!session) {
        message = "No trace source";
        return 0;
    }
    // Room for a message that names the file.
    char error[PATH_MAX + 256] = {};
    const bool done = source_->save(file, error, sizeof error);
    // Copied after success as well, so the caller's old message is replaced in either case, by an
    // empty one if save wrote nothing.
    message = error;
    return done ? 1 : 0;
}

std::int32_t KivTraceCursor::loadTrace(const char* file, std::string& message) {
    Session session(*this);
    if (!session) {
        message = "No trace source";
        return 0;
    }
    char error[PATH_MAX + 256] = {};
    const bool done = source_->load(file, error, sizeof error);
    message = error;
    return done ? 1 : 0;
}

std::int32_t KivTraceCursor::getFormat() {
    Session session(*this);
    return session ? source_->getSourceIndex() : 0;
}

std::int32_t KivTraceCursor::getFormatName(std::int32_t index, std::string& name) {
    Session session(*this);
    return session && source_->getSourceName(index, name) ? 1 : 0;
}

std::int32_t KivTraceCursor::setFormat(std::int32_t index) {
    Session session(*this);
    return session ? source_->selectSource(index) : 0;
}

std::int32_t KivTraceCursor::isStopSample(const std::uint8_t*) {
    return 0;
}
std::uint32_t KivTraceCursor::getSampleAddr(const std::uint8_t*) {
    return 0;
}
std::int32_t KivTraceCursor::getSampleData(const std::uint8_t*, void*) {
    return 0;
}
std::int32_t KivTraceCursor::findFetch(KivTraceIndex, std::uint32_t, KivTraceIndex*) {
    return 0;
}

void KivTraceCursor::setProgressCallback(ProgressFunction function, void* argument) {
    Session session(*this);
    // A null function brings back noProgress and drops the argument with it, so progress_ stays
    // callable.
    progress_ = function != nullptr ? function : &noProgress;
    progressArgument_ = function != nullptr ? argument : nullptr;
}

std::uint32_t KivTraceCursor::getAge() {
    Session session(*this);
    return age_;
}

// A missing source does not count as an empty trace: the answer is 0 then, the same as for a trace
// with samples.
std::int32_t KivTraceCursor::isEmpty() {
    Session session(*this);
    return session && count_ == 0 ? 1 : 0;
}

// Either pointer may be null. The range covers all samples, including those the filter rejects.
std::int32_t KivTraceCursor::getRange(KivTraceSampleIndex* first, KivTraceSampleIndex* last) {
    Session session(*this);
    if (!session || count_ == 0)
        return 0;
    if (first != nullptr)
        *first = 0;
    if (last != nullptr)
        *last = count_ - 1;
    return 1;
}

std::int32_t KivTraceCursor::isActive() {
    Session session(*this);
    return session && source_->isRecording() ? 1 : 0;
}

std::int32_t KivTraceCursor::setActive(std::int32_t on) {
    Session session(*this);
    return session && source_->setRecording(on != 0) ? 1 : 0;
}

// Serves the value, mask and range calls of both sets. The Session has to come before the
// insertion, because a refresh may load a new description, which clears the set and changes the
// field count that the index is checked against.
std::int32_t KivTraceCursor::addCondition(KivTraceConditionSet& set, bool filter, std::uint32_t field,
                                          std::uint32_t mask, std::uint32_t lo, std::uint32_t hi) {
    Session session(*this);
    if (!session)
        return 0;
    const std::int32_t added =
        set.addValue(static_cast<std::int32_t>(field), recordFieldCount(), mask, lo, hi);
    // Only the filter has cached verdicts to drop; the search set is read afresh by each find.
    if (added != 0 && filter)
        filterDirty_ = true;
    return added;
}

void KivTraceCursor::clearFilter() {
    Session session(*this);
    if (!filter_.empty())
        filterDirty_ = true;
    filter_.conditions.clear();
}

std::int32_t KivTraceCursor::addFilterText(std::uint32_t field, const char* text) {
    Session session(*this);
    if (!session)
        return 0;
    const std::int32_t added = filter_.addText(static_cast<std::int32_t>(field), recordFieldCount(), text);
    if (added != 0)
        filterDirty_ = true;
    return added;
}

std::int32_t KivTraceCursor::addFilterValue(std::uint32_t field, std::uint32_t value) {
    return addCondition(filter_, true, field, 0xFFFFFFFFu, value, value);
}

std::int32_t KivTraceCursor::addFilterMasked(std::uint32_t field, std::uint32_t mask, std::uint32_t value) {
    return addCondition(filter_, true, field, mask, value, value);
}

std::int32_t KivTraceCursor::addFilterRange(std::uint32_t field, std::uint32_t mask, std::uint32_t low,
                                            std::uint32_t high) {
    return addCondition(filter_, true, field, mask, low, high);
}

void KivTraceCursor::clearSearch() {
    Session session(*this);
    search_.conditions.clear();
}

std::int32_t KivTraceCursor::addSearchText(std::uint32_t field, const char* text) {
    Session session(*this);
    if (!session)
        return 0;
    return search_.addText(static_cast<std::int32_t>(field), recordFieldCount(), text);
}

std::int32_t KivTraceCursor::addSearchValue(std::uint32_t field, std::uint32_t value) {
    return addCondition(search_, false, field, 0xFFFFFFFFu, value, value);
}

std::int32_t KivTraceCursor::addSearchMasked(std::uint32_t field, std::uint32_t mask, std::uint32_t value) {
    return addCondition(search_, false, field, mask, value, value);
}

std::int32_t KivTraceCursor::addSearchRange(std::uint32_t field, std::uint32_t mask, std::uint32_t low,
                                            std::uint32_t high) {
    return addCondition(search_, false, field, mask, low, high);
}

// An empty search set gives 0 here, although matches returns true for a set without conditions.
std::int32_t KivTraceCursor::matchesSearch() {
    Session session(*this);
    if (!session || search_.empty())
        return 0;
    const std::uint8_t* sample = currentSample();
    if (sample == nullptr)
        return 0;
    // The text conditions stand on the sample themselves, so the match works on a copy.
    const std::vector<std::uint8_t> copy(sample, sample + sampleSize_);
    return matches(search_, copy.data(), current_) ? 1 : 0;
}

// A text condition is compared with what fieldText would show for the sample; a number is masked
// and then held against lo and hi, both included.
bool KivTraceCursor::conditionMatches(const KivTraceCursorCondition& condition, const std::uint8_t* sample,
                                      KivTraceIndex index) {
    const KivTraceRecordField* field = recordField(condition.field);
    if (field == nullptr)
        return false;
    if (condition.kind == KivTraceCursorCondition::Text) {
        // fieldText works on current_ and buffer_, so the sample under test is put in their place
        // and the cursor's own state restored before the comparison. The copy needs buffer_ to
        // hold sampleSize_ bytes already, which resync sees to.
        const KivTraceIndex savedCurrent = current_;
        const std::uint32_t savedReporting = reporting_;
        const std::vector<std::uint8_t> savedBuffer = buffer_;
        const bool savedLoaded = sampleLoaded_;
        current_ = index;
        std::copy(sample, sample + sampleSize_, buffer_.begin());
        sampleLoaded_ = true;
        reporting_ = 0;
        const std::string text = fieldText(static_cast<std::uint32_t>(condition.field));
        current_ = savedCurrent;
        reporting_ = savedReporting;
        buffer_ = savedBuffer;
        sampleLoaded_ = savedLoaded;
        return containsNoCase(text, condition.text);
    }
    std::uint32_t value = 0;
    if (field->kind == KivTraceField::SampleNumber)
        value = index;
    else
        valueIn(*field, sample, value);
    // Mask 0xF0 with lo and hi both 0x20 accepts the value 0x2F, because 0x2F & 0xF0 is 0x20.
    value &= condition.mask;
    return condition.lo <= value && value <= condition.hi;
}

// Conditions on one field are alternatives, and every field with conditions must agree: field 1
// being 3 or 5 and field 2 being 7 accepts the pair 5, 7 but not 5, 8. The walk goes from stretch
// to stretch and so needs the conditions of a field side by side, as the two add methods leave
// them.
bool KivTraceCursor::matches(const KivTraceConditionSet& set, const std::uint8_t* sample,
                             KivTraceIndex index) {
    const auto& conditions = set.conditions;
    for (std::size_t begin = 0; begin < conditions.size();) {
        const auto [from, to] = stretchOf(conditions, conditions[begin].field);
        bool any = false;
        for (std::size_t i = from; i < to && !any; ++i)
            any = conditionMatches(conditions[i], sample, index);
        if (!any)
            return false;
        begin = to;
    }
    return true;
}

// Writes the conditions the source can compare by itself as a list of records, one for each usable
// field in index order. partialText and partialValues record that something was left out, and make
// findMatch check a hit with matches before accepting it.
KivTraceCursor::Query KivTraceCursor::buildQuery(const KivTraceConditionSet& set) const {
    Query query;
    const auto& conditions = set.conditions;
    for (std::int32_t field = 0; field < recordFieldCount(); ++field) {
        const auto [begin, end] = stretchOf(conditions, field);
        if (begin == end)
            continue;
        if (conditions[begin].kind == KivTraceCursorCondition::Text) {
            KIV_LOG(KivframeDebug::Trace, "Text field in search - ignoring whole field");
            query.partialText = true;
            continue;
        }
        std::vector<std::uint32_t> values;
        for (std::size_t i = begin; i < end; ++i)
            if (!conditions[i].isRange())
                values.push_back(conditions[i].lo);
        if (values.size() != end - begin) {
            KIV_LOG(KivframeDebug::Trace, "Range field in search");
            KIV_LOG(KivframeDebug::Trace,
                    values.empty() ? "      Ignoring whole field" : "      Ignoring range only");
            query.partialValues = true;
            if (values.empty())
                continue;
        }
        const KivTraceRecordField& each = *recordField(field);
        // The hardware compares raw bits of one place in the sample: a field of several parts (whose bit
        // order the hardware does not say), the sample number and a field that has a value only under
        // a condition of its own are left to the validation of the samples found.
        if (each.location.size() != 1 || each.condition) {
            query.partialValues = true;
            continue;
        }
        const KivTraceLocationPart& part = each.location.front();
        const std::uint32_t mask = conditions[begin].kind == KivTraceCursorCondition::MaskedValue ||
                                           conditions[begin].kind == KivTraceCursorCondition::MaskedRange
                                       ? conditions[begin].mask
                                       : 0xFFFFFFFFu;
        // Moves the mask from the field's bits to its place in the stored bytes: a 4-bit part at
        // shift 2 without a mask gives 0x0F << 2 = 0x3C.
        const std::uint32_t partMask = (mask & onesOf(part.width)) << part.shift;
        if (partMask == 0)
            continue;
        // Enough bytes for the shift and the part together, (2 + 4 + 7) / 8 = 1 for that 4-bit
        // part; three become four, as in fieldBytes.
        std::uint32_t width = (part.shift + part.width + 7u) / 8u;
        if (width == 3)
            width = 4;
        bool fits = true;
        for (std::uint32_t value : values)
            fits = fits && (value & ~onesOf(part.width)) == 0;
        // A mask that covers every bit of the width is not written. 0x3C differs from 0xFF, so the
        // 4-bit part needs one, while a full byte at shift 0 does not.
        const bool maskPresent = partMask != onesOf(8 * width);
        // Six fixed bytes, the mask if present and the values: the 4-bit part with one value takes
        // 6 + 1 + 1 = 8. This must agree with what is pushed below, or the limit would be tested
        // against the wrong length.
        const std::size_t recordBytes = 6 + (maskPresent ? width : 0) + width * values.size();
        // A value wider than the field never matches, and a query that would not fit with its end mark
        // leaves the field to validation.
        if (!fits || query.bytes.size() + recordBytes + 1 > queryBytes) {
            query.partialValues = true;
            continue;
        }
        // The order is width, byte offset, a zero, mask flag, number of values, a zero, then the
        // mask and the values. Values are shifted like the mask, so 5 in the 4-bit part is written
        // as 5 << 2 = 0x14.
        query.bytes.push_back(static_cast<std::uint8_t>(width));
        query.bytes.push_back(part.byteOffset);
        query.bytes.push_back(0);
        query.bytes.push_back(maskPresent ? 1 : 0);
        query.bytes.push_back(static_cast<std::uint8_t>(values.size()));
        query.bytes.push_back(0);
        if (maskPresent)
            putLittleEndian(query.bytes, partMask, width);
        for (std::uint32_t value : values)
            putLittleEndian(query.bytes, value << part.shift, width);
    }
    // This zero stands where the next record's width would be and ends the list; without a usable
    // field the query is this byte alone.
    query.bytes.push_back(0);
    return query;
}

std::int32_t KivTraceCursor::progress(KivTraceIndex index, std::int32_t step) {
    return progress_(index, step, progressArgument_);
}

// Searches from the sample from, which is itself a candidate, in the given direction. limit bounds
// only the forward search; a backward one ends at sample 0. found may be overwritten even when the
// result is 0, so callers may use it only after a non-zero result.
std::int32_t KivTraceCursor::findMatch(const KivTraceConditionSet& set, KivTraceIndex from,
                                       KivTraceIndex limit, bool forward, KivTraceIndex& found) {
    if (source_ == nullptr)
        return 0;
    const Query query = buildQuery(set);
    std::vector<std::uint8_t> sample(std::max<std::uint32_t>(sampleSize_, queryBytes));
    // Without the hardware every sample is checked: reading them a block at a time spares the source a
    // request per sample.
    constexpr std::uint32_t blockSamples = 1024;
    std::vector<std::uint8_t> block;
    KivTraceIndex blockFirst = 0;
    std::uint32_t blockCount = 0;
    // blockCount starts at 0, so nothing is held before the first block. The order of the two
    // tests keeps the subtraction from wrapping below zero.
    auto held = [&](KivTraceIndex at) { return at >= blockFirst && at - blockFirst < blockCount; };
    auto read = [&](KivTraceIndex at, bool scanning) -> const std::uint8_t* {
        if (scanning && sampleSize_ > 0 && at < count_ && !held(at)) {
            // A forward block starts at the wanted sample and a backward block ends there, so that
            // the following steps are already held: going back, sample 5000 reads 3977 to 5000,
            // and sample 100 reads 0 to 100.
            const KivTraceIndex first = forward ? at : (at >= blockSamples - 1 ? at - (blockSamples - 1) : 0);
            // Cut at the end of the trace: forwards from sample 2048 of 2500 only 452 are read.
            const auto n = static_cast<std::uint32_t>(
                forward ? std::min<std::uint64_t>(blockSamples, std::uint64_t{count_} - at) : at - first + 1);
            block.resize(std::size_t{n} * sampleSize_);
            blockFirst = first;
            // If the source refuses the block, nothing counts as held and the single read below
            // tries the wanted sample alone.
            blockCount = source_->getSamples(first, block.data(), n) ? n : 0;
        }
        if (scanning && held(at))
            return &block[std::size_t{at - blockFirst} * sampleSize_];
        return source_->getSamples(at, sample.data(), 1) ? sample.data() : nullptr;
    };
    KivTraceIndex candidate = from;
    bool useHardware = true;
    std::int32_t step = 0;
    std::int32_t result = 0;
    for (;;) {
        // The callback is asked only while a caller has raised reporting_; a non-zero answer ends
        // the search with result 0.
        if (reporting_ != 0 && progress(candidate, step++) != 0)
            break;
        if (useHardware) {
            KivTraceIndex answered = candidate;
            const std::int32_t answer = source_->find(candidate, forward, query.bytes.data(), answered);
            if (answer == KivTraceSrc::FindUnavailable) {
                // The source is not asked again during this search. The current candidate is
                // checked in this same round, so none is skipped at the change.
                useHardware = false;
                found = candidate;
            } else if (answer == KivTraceSrc::NotFound) {
                break;
            } else if (answer == KivTraceSrc::Found) {
                found = answered;
                // The source's hit is final only if the query left nothing out. Otherwise matches
                // decides below, and after a mismatch the search goes on beyond the hit.
                if (!query.partialValues && !query.partialText) {
                    result = 1;
                    break;
                }
            } else if (answer == KivTraceSrc::NotSure) {
                // A source that searched names the first sample its search could not rule out: the ones
                // before it fail a part of the query already, and only that one needs checking here. One
                // that did not search names none, and the candidate is checked.
                const bool ahead =
                    forward ? answered >= candidate && answered < count_ : answered <= candidate;
                found = ahead ? answered : candidate;
            } else {
                KIV_LOG(KivframeDebug::Plain, "Invalid return code from find");
                break;
            }
        } else {
            found = candidate;
        }
        const std::uint8_t* bytes = read(found, !useHardware);
        if (bytes == nullptr) {
            KIV_LOG(KivframeDebug::Plain, "Cannot load sample to validate");
            break;
        }
        if (matches(set, bytes, found)) {
            result = 1;
            break;
        }
        if (!forward) {
            // Sample 0 has no predecessor, so this test must come before the subtraction.
            if (found == 0)
                break;
            candidate = found - 1;
        } else {
            if (found >= limit)
                break;
            candidate = found + 1;
        }
    }
    // The closing call, made on every way out of the loop. Step -1 tells it from the running
    // calls, which count up from 0, and its answer is ignored.
    if (reporting_ != 0)
        progress(0, -1);
    return result;
}

// Forgets all verdicts. The 100 spare entries spare a growing trace some resizing: 1000 samples
// give 1100 entries, which last until the count passes 1100.
void KivTraceCursor::resetFilterIndex() {
    if (filterIndex_.size() < count_)
        filterIndex_.resize(std::size_t{count_} + 100);
    std::fill(filterIndex_.begin(), filterIndex_.end(), unknown);
    filterDirty_ = false;
}

// Both ends are included. The 64-bit counter can step past the largest index without wrapping, and
// the size test keeps it inside filterIndex_.
void KivTraceCursor::mark(KivTraceIndex from, KivTraceIndex to, std::uint8_t state) {
    for (std::uint64_t i = from; i <= to && i < filterIndex_.size(); ++i)
        filterIndex_[i] = state;
}

// Moves current_ to a passing sample: the current one, else the nearest after it, else the nearest
// before it, as far as direction allows. On false current_ is where it was, which step relies on
// to undo its move. current_ must be below count_ here, since it indexes filterIndex_.
bool KivTraceCursor::settle(Direction direction) {
    if (filter_.empty())
        return true;
    if (count_ == 0)
        return false;
    if (filterDirty_)
        resetFilterIndex();
    if (filterIndex_[current_] == passing) {
        loadSample();
        return true;
    }
    // The last sample is settled forwards too, or a filter that only it passes could never reach it.
    if ((direction & Forwards) != 0) {
        KivTraceIndex i = current_;
        while (i < count_) {
            const std::uint8_t state = filterIndex_[i];
            if (state == passing)
                break;
            // Samples already known to fail are stepped over without a search.
            if (state == failing) {
                ++i;
                continue;
            }
            // Raised around the search alone, so that findMatch reports its progress to the
            // callback.
            ++reporting_;
            KivTraceIndex found = 0;
            if (findMatch(filter_, i, count_ - 1, true, found) != 0 && found >= i && found < count_) {
                // When a search from 10 finds 14, samples 10 to 13 become failing and 14 passing,
                // and the next round stops on 14.
                if (found > i)
                    mark(i, found - 1, failing);
                filterIndex_[found] = passing;
                i = found;
            } else {
                mark(i, count_ - 1, failing);
                i = count_;
            }
            --reporting_;
        }
        if (i < count_) {
            current_ = i;
            loadSample();
            return true;
        }
    }
    // Reached when no passing sample was found from current_ to the end, or when only Backwards
    // was asked for.
    if ((direction & Backwards) != 0) {
        KivTraceIndex i = current_;
        for (;;) {
            const std::uint8_t state = filterIndex_[i];
            if (state == passing) {
                current_ = i;
                loadSample();
                return true;
            }
            if (state == failing) {
                if (i == 0)
                    return false;
                --i;
                continue;
            }
            ++reporting_;
            KivTraceIndex found = 0;
            const bool any = findMatch(filter_, i, i, false, found) != 0 && found <= i;
            --reporting_;
            if (!any) {
                mark(0, i, failing);
                return false;
            }
            // When a search back from 20 finds 15, samples 16 to 20 become failing; the next round
            // sees 15 as passing and moves there.
            filterIndex_[found] = passing;
            if (found < i)
                mark(found + 1, i, failing);
            i = found;
        }
    }
    return false;
}

// Returns how many steps were made, without a sign: from sample 5 with n = -10 it stops on 0 and
// returns 5. Under a filter one step leads to the next passing sample: if 2, 7 and 9 pass, three
// steps from 2 end on 9 and return 2.
std::int32_t KivTraceCursor::step(std::int32_t n) {
    Session session(*this);
    if (!session || count_ == 0)
        return 0;
    std::int32_t moved = 0;
    if (filter_.empty()) {
        // Added in 64 bits, because the position plus n may leave the 32-bit range before the
        // clamp brings it back.
        const std::int64_t target =
            std::clamp<std::int64_t>(std::int64_t{current_} + n, 0, std::int64_t{count_} - 1);
        moved = static_cast<std::int32_t>(target > current_ ? target - current_ : current_ - target);
        if (moved != 0) {
            current_ = static_cast<KivTraceIndex>(target);
            loadSample();
        }
        return moved;
    }
    // Counting has to start on a passing sample; the move that reaches it is not part of the
    // result.
    if (!settle(Both))
        return 0;
    if (n > 0) {
        for (; moved < n && current_ < count_ - 1; ++moved) {
            // settle would stay on the passing sample it starts from, so the position moves on by
            // one first.
            ++current_;
            if (!settle(Forwards)) {
                // The failed settle left current_ alone, so one step back is enough to stand on
                // the last passing sample again.
                --current_;
                sampleLoaded_ = false;
                break;
            }
        }
    } else {
        // n is widened before its sign changes, because negating the smallest 32-bit value would
        // overflow. With n = 0 the loop does not run, and only the settling above has taken place.
        for (; moved < -static_cast<std::int64_t>(n) && current_ > 0; ++moved) {
            --current_;
            if (!settle(Backwards)) {
                ++current_;
                sampleLoaded_ = false;
                break;
            }
        }
    }
    return moved;
}

// An index past the end is taken as the last sample. Under a filter the result may lie after or
// before the index asked for. An empty trace and a filter that nothing passes both give
// kivTraceIndexInvalid, a missing source gives 0.
KivTraceIndex KivTraceCursor::seek(KivTraceIndex index) {
    Session session(*this);
    if (!session)
        return 0;
    if (count_ == 0)
        return kivTraceIndexInvalid;
    index = std::min(index, count_ - 1);
    if (index != current_) {
        current_ = index;
        loadSample();
    }
    return settle(Both) ? current_ : kivTraceIndexInvalid;
}

// From sample 0 settle can only find something by going forwards, so it arrives at the first
// passing sample. Unlike seek, the result does not show whether a sample passed.
KivTraceIndex KivTraceCursor::first() {
    Session session(*this);
    if (!session || count_ == 0)
        return 0;
    if (current_ != 0) {
        current_ = 0;
        loadSample();
    }
    settle(Both);
    return current_;
}

KivTraceIndex KivTraceCursor::last() {
    Session session(*this);
    if (!session || count_ == 0)
        return 0;
    if (current_ != count_ - 1) {
        current_ = count_ - 1;
        loadSample();
    }
    // Forwards covers just the last sample here; if that fails, the backward part finds the
    // nearest passing one before it.
    settle(Both);
    return current_;
}

// from is tested too, so a caller that wants the next hit passes the index beside the last one.
// The search itself does not consult the filter.
std::int32_t KivTraceCursor::find(KivTraceIndex from, std::uint32_t forward) {
    Session session(*this);
    if (!session || count_ == 0)
        return 0;
    ++reporting_;
    KivTraceIndex found = 0;
    const std::int32_t result = findMatch(search_, from, kivTraceIndexInvalid, forward != 0, found);
    --reporting_;
    if (result == 0)
        return 0;
    // seek settles under the filter, so the cursor comes to rest on the found sample only if the
    // filter passes it.
    seek(found);
    return 1;
}
