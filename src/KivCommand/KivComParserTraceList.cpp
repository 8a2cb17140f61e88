// The trace listing and export: one writer puts the visible fields of each sample in columns, or in
// quoted comma-separated values for a spreadsheet, with the time stamps in the chosen mode and unit.

#include <algorithm>
#include <fstream>
#include <string>
#include <strings.h>

#include "KivCommand/KivComParserTrace.h"
#include "KivCommand/KivCommandInput.h"
#include "KivTrace/KivTraceTime.h"
#include "core/KivframeDebug.h"
#include "platform/UserFiles.h"

namespace {

constexpr std::uint32_t defaultListLength = 15;
constexpr double defaultClockHz = 20000000.0;
constexpr std::uint32_t widestField = 999;
// What the trace window shows in place of rows when the filter lets no sample through.
constexpr const char* filteredOutText = "All samples filtered out";

bool equalName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

std::uint32_t timeColumnWidth(std::uint32_t flags) {
    switch (flags & KivTraceTimeFlags::unitMask) {
    case KivTraceTimeFlags::nanoseconds:
        return 15;
    case KivTraceTimeFlags::microseconds:
        return 12;
    case KivTraceTimeFlags::milliseconds:
        return 11;
    default:
        return 10;
    }
}

std::uint32_t fieldWidth(const KivTraceField& field, std::uint32_t flags) {
    std::uint32_t width = field.bits;
    switch (field.kind) {
    case KivTraceField::SampleNumber:
        width = field.bits <= 8 ? 3 : field.bits <= 16 ? 6 : 10;
        break;
    case KivTraceField::Hex:
        width = (field.bits + 3) / 4;
        break;
    case KivTraceField::Enumeration:
        width = 0;
        break;
    case KivTraceField::TimeStamp:
        width = timeColumnWidth(flags);
        break;
    default:
        break;
    }
    return std::max<std::uint32_t>(width, static_cast<std::uint32_t>(field.name.size())) + 1;
}

struct Column {
    std::uint32_t field;
    std::uint32_t width;
    bool time;
};

void appendCell(std::string& row, const std::string& text, std::uint32_t width, bool excel, bool first) {
    if (excel) {
        if (!first)
            row += ',';
        row += '"';
        row += text;
        row += '"';
        return;
    }
    row += text;
    if (text.size() < width)
        row.append(width - text.size(), ' ');
}

// A listing of samples: its columns, where the time stamp stands among them, and its rows.
struct SampleListing {
    KivTraceCursor& cursor;
    std::ostream& out;
    bool excel;
    std::uint32_t flags;
    std::vector<Column> columns{};
    std::uint32_t timeBits = 0;
    std::uint32_t timeField = 0;
    bool haveTime = false;
    std::uint32_t widthBefore = 0;
    std::uint32_t columnsBefore = 0;

    // The visible fields, the first time stamp among them marked; false after the error line for a field
    // too wide.
    bool addColumns(const KivComParserTrace& set, std::uint32_t fieldCount) {
        for (std::uint32_t index = 0; index < fieldCount; ++index) {
            const KivTraceField* field = cursor.getField(index);
            if (field == nullptr || !set.isFieldVisible(index))
                continue;
            if (field->bits > widestField) {
                out << "ERROR: Trace field " << field->name << " is too wide (" << field->bits << " bits)\n";
                return false;
            }
            const bool time = !haveTime && field->kind == KivTraceField::TimeStamp;
            const std::uint32_t width = fieldWidth(*field, flags);
            if (time) {
                haveTime = true;
                timeBits = field->bits;
                timeField = index;
            } else if (!haveTime) {
                widthBefore += width;
                ++columnsBefore;
            }
            columns.push_back({index, width, time});
        }
        return true;
    }

    // The fields' names and, under the time stamp, its mode and unit.
    void writeHeader() {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const KivTraceField* field = cursor.getField(columns[i].field);
            appendCell(row, field->name, columns[i].width, excel, i == 0);
        }
        row += '\n';
        if (haveTime) {
            row.append(columnsBefore * (excel ? 1 : 0), ',');
            if (!excel)
                row.append(widthBefore, ' ');
            row += '[';
            row += traceTimeModeName(flags, true);
            row += ':';
            row += traceTimeUnitName(flags, true);
            row += "]\n";
        }
        out << row;
    }

    // The trace clock, else the CPU's, else the default.
    double clockHz() const {
        double clockHz = defaultClockHz;
        if (IOrvTraceCallback* callback = cursor.getCallback()) {
            std::uint32_t traceKHz = 0;
            std::uint32_t cpuKHz = 0;
            if (callback->GetTargetProperty("TRCFREQ", &traceKHz) != 0 && traceKHz != 0)
                clockHz = static_cast<double>(traceKHz) * 1000.0;
            else if (callback->GetCpuClock(&cpuKHz) != 0 && cpuKHz != 0)
                clockHz = static_cast<double>(cpuKHz) * 1000.0;
        }
        return clockHz;
    }

    // One row per sample from the cursor on, up to count or the end of the range; 1, also when the user
    // stopped it (then stopped is set).
    std::int32_t writeRows(std::uint32_t count, std::uint64_t lastOfRange, std::int64_t reference,
                           double clockHz, KivCommandInput* input, bool* stopped) {
        std::string row;
        std::string text;
        for (std::uint32_t done = 0; done < count; ++done) {
            if (input != nullptr && input->isBreak() != 0) {
                if (stopped != nullptr)
                    *stopped = true;
                return 1;
            }
            row.clear();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Column& column = columns[i];
                text.clear();
                if (cursor.isFieldPresent(column.field) != 0) {
                    // A time stamp the sample holds is shown, as the trace window shows it: no target
                    // declares time stamps apart from the field that carries them.
                    if (column.time) {
                        formatTraceTime(cursor, text, flags, timeBits, column.field, reference, clockHz);
                    } else {
                        text = cursor.getFieldText(column.field);
                    }
                }
                appendCell(row, text, column.width, excel, i == 0);
            }
            row += '\n';
            out << row;
            // The filter skips the samples that fail it, so the next passing one may lie beyond the range.
            if (done + 1 >= count || cursor.move(1) == 0 || cursor.getIndex() > lastOfRange)
                break;
        }
        return 1;
    }
};

} // namespace

std::int32_t KivComParserTrace::listSamples(KivTraceCursor& cursor, KivTraceSampleIndex first,
                                            std::uint32_t count, KivCommandInput* input, std::ostream& out,
                                            const char* format, bool* stopped) {
    if (stopped != nullptr)
        *stopped = false;
    SampleListing listing{cursor, out, equalName(format, "excel"), timeStampFlags()};

    // Columns come from the whole record description: a description may hold more fields than any
    // fixed table would.
    const std::uint32_t fieldCount = cursor.getFieldCount();
    fitVisibility(fieldCount);
    if (!listing.addColumns(*this, fieldCount))
        return -1;

    // With a filter that no sample passes the cursor stays where it was, on a sample that fails it; with
    // one that no sample of the range passes it stands outside the range. Either way no row is written.
    const std::uint64_t lastOfRange = std::uint64_t{first} + count - 1;
    const KivTraceIndex reached = cursor.seek(first);
    const bool anyPassing =
        count != 0 && reached != kivTraceIndexInvalid && reached >= first && reached <= lastOfRange;
    listing.writeHeader();
    const double clockHz = listing.clockHz();
    if (!anyPassing)
        return 1;
    std::int64_t reference = 0;
    if (listing.haveTime && (listing.flags & KivTraceTimeFlags::modeMask) != KivTraceTimeFlags::absolute)
        reference = static_cast<std::int64_t>(traceTimeValue(cursor, listing.timeField, listing.timeBits));
    return listing.writeRows(count, lastOfRange, reference, clockHz, input, stopped);
}

std::int32_t KivComParserTrace::evaluateIndex(const char* text, std::uint32_t& value, std::ostream& out) {
    KivKey<KivCommandEval> eval(evalGate);
    if (text == nullptr || !eval || eval->evaluate(text, &value) != 0) {
        out << "ERROR: Bad sample index " << (text != nullptr ? text : "") << "\n";
        return -1;
    }
    return 0;
}

// What LT was given of its range, and the samples the trace holds.
struct KivComParserTrace::ListRange {
    const char* fromText;
    const char* toText;
    const char* lenText;
    KivTraceSampleIndex first;
    KivTraceSampleIndex last;
};

// Where an export goes, in which format, and the samples it lists.
struct KivComParserTrace::ExportFile {
    const char* name;
    const char* format;
    std::uint32_t start;
    std::uint64_t count;
};

std::int32_t KivComParserTrace::list(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                                     std::ostream& out) {
    const char* fromText = params.getString("from", 0);
    const char* toText = params.getString("to", 0);
    const char* lenText = params.getString("len", 0);
    KivTraceSampleIndex first = 0;
    KivTraceSampleIndex last = 0;
    if (cursor.isEmpty() != 0 || cursor.getRange(&first, &last) == 0) {
        out << "** Trace empty **\n";
        return 1;
    }
    std::uint32_t start = 0;
    // 64 bits: 0 TO 0xFFFFFFFF asks for 2^32 samples, which 32 bits would count as none.
    std::uint64_t count = defaultListLength;
    if (fromText != nullptr) {
        const ListRange range{fromText, toText, lenText, first, last};
        if (!listRange(range, start, count, out))
            return -1;
    } else {
        const std::uint64_t held = std::uint64_t{last} - first + 1;
        start = held > defaultListLength ? last + 1 - defaultListLength : first;
        count = std::min<std::uint64_t>(held, defaultListLength);
    }
    const KivTraceIndex reached = cursor.seek(start);
    if (reached == kivTraceIndexInvalid) {
        out << filteredOutText << "\n";
        return 1;
    }
    // The filter's nearest passing sample may lie outside the range asked for, which it must not list.
    const std::uint32_t end = static_cast<std::uint32_t>(start + (count - 1));
    if (reached < start || reached > end) {
        out << "All samples from " << start << " to " << end << " filtered out\n";
        return 1;
    }
    // At most the whole 32-bit index range from start, which always fits once cut to the last sample.
    return listSamples(cursor, start, static_cast<std::uint32_t>(count), input, out, nullptr);
}

// The samples LT names from its start on, a negative start counted back from the last; false after the
// error line.
bool KivComParserTrace::listRange(const ListRange& range, std::uint32_t& start, std::uint64_t& count,
                                  std::ostream& out) {
    const char* fromText = range.fromText;
    const char* toText = range.toText;
    const char* lenText = range.lenText;
    const KivTraceSampleIndex first = range.first;
    const KivTraceSampleIndex last = range.last;
    if (!KivKey<KivCommandEval>(evalGate)) {
        KIV_LOG(2, "kivEval not available");
        out << "INTERNAL ERROR: KivEval not available in LT\n";
        return false;
    }
    if (evaluateIndex(fromText, start, out) != 0)
        return false;
    if (static_cast<std::int32_t>(start) < 0) {
        // -1 is the last sample, -2 the one before it.
        const std::uint64_t back =
            static_cast<std::uint64_t>(-static_cast<std::int64_t>(static_cast<std::int32_t>(start)));
        start = back > std::uint64_t{last} - first + 1 ? first : static_cast<std::uint32_t>(last + 1 - back);
    }
    if (start > last) {
        out << "ERROR: Too large sample index " << start << " (max is " << last << ")\n";
        return false;
    }
    if (toText != nullptr) {
        std::uint32_t end = 0;
        if (evaluateIndex(toText, end, out) != 0)
            return false;
        if (end < start) {
            out << "ERROR: Invalid sample range specified\n";
            return false;
        }
        count = std::uint64_t{end} - start + 1;
    } else if (lenText != nullptr) {
        KivKey<KivCommandEval> eval(evalGate);
        std::uint32_t length = 0;
        if (!eval || eval->evaluate(lenText, &length) != 0 || length == 0) {
            out << "ERROR: Bad length " << lenText << "\n";
            return false;
        }
        count = length;
    }
    // A start near the top and a long length must not wrap.
    count = std::min<std::uint64_t>(count, std::uint64_t{last} - start + 1);
    return true;
}

std::int32_t KivComParserTrace::exportTrace(KivTraceCursor& cursor, KivCommandParams& params,
                                            KivCommandInput* input, std::ostream& out) {
    const char* name = params.getString("name", 0);
    const char* format = params.getString("format", 0);
    if (!equalName(format, "excel") && !equalName(format, "list")) {
        out << "ERROR: Bad format name " << (format != nullptr ? format : "")
            << " specified. Only LIST and EXCEL allowed.\n";
        return -1;
    }
    KivTraceSampleIndex first = 0;
    KivTraceSampleIndex last = 0;
    const bool empty = cursor.isEmpty() != 0 || cursor.getRange(&first, &last) == 0;
    std::uint32_t start = first;
    std::uint64_t count = empty ? 0 : std::uint64_t{last} - first + 1;
    const char* fromText = params.getString("from", 0);
    const char* toText = params.getString("to", 0);
    if (fromText != nullptr && toText != nullptr) {
        if (!KivKey<KivCommandEval>(evalGate)) {
            KIV_LOG(2, "kivEval not available");
            out << "INTERNAL ERROR: KivEval not available\n";
            return -1;
        }
        std::uint32_t end = 0;
        if (evaluateIndex(fromText, start, out) != 0 || evaluateIndex(toText, end, out) != 0)
            return -1;
        if (empty || start > last) {
            out << "ERROR: Too large sample index " << start << " (max is " << last << ")\n";
            return -1;
        }
        end = std::min(end, last);
        if (end < start) {
            out << "ERROR: Invalid sample range specified\n";
            return -1;
        }
        count = std::uint64_t{end} - start + 1;
    }
    return writeExport(cursor, ExportFile{name, format, start, count}, input, out);
}

// The listing written to the export file, and whether all of it got there.
std::int32_t KivComParserTrace::writeExport(KivTraceCursor& cursor, const ExportFile& exported,
                                            KivCommandInput* input, std::ostream& out) {
    const char* name = exported.name;
    const char* format = exported.format;
    const std::string typed = name != nullptr ? name : "";
    const std::string path = input != nullptr ? input->resolvePath(typed) : typed;
    // A listing goes where a redirected line goes: through a link, and to a device or a FIFO that a
    // program reads; a folder, or a FIFO nobody reads, is refused before anything is listed.
    std::ofstream file;
    std::string reason;
    if (!platform::openFileForWriting(file, path, std::ios::out | std::ios::trunc,
                                      platform::OtherFiles::writeThrough, &reason)) {
        out << "ERROR: Cannot open export file " << typed << ": " << reason << "\n";
        return -1;
    }
    out << "Exporting trace (format " << format << ") to file " << name << "\n";
    bool stopped = false;
    const std::int32_t result = listSamples(
        cursor, exported.start, static_cast<std::uint32_t>(exported.count), input, file, format, &stopped);
    file.flush();
    const bool written = file.good();
    file.close();
    if (result < 0)
        return result;
    // The file keeps what was written before the stop, but it is not the export that was asked for.
    if (stopped) {
        out << "ERROR: Export aborted by user - file " << name << " is incomplete\n";
        return -1;
    }
    if (!written || file.fail()) {
        out << "ERROR: Cannot write export file " << name << "\n";
        return -1;
    }
    out << "Done.\n";
    return 1;
}
