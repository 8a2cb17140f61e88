// Step of finishing that decides which module owns which code, from the code chunks and, where they
// do not tell, from blocks, lines and code symbols.

#include "FstImage.h"
#include "FstRangeTable.h"
#include "FstTables.h"

namespace fst {

namespace {
constexpr uint8_t kFormatNoLinesOrSymbols = 11;
constexpr const char* kRangeCannotRead = "Error: cannot read temporary buffer\n";
} // namespace

// The range table of one finishing: the code chunks' ranges first, then, where they do not tell, those
// of blocks, lines and code symbols; then what is left is tidied and written behind the image.
class RangeTableBuilder {
public:
    // Tables and modules are held by reference and must outlive the builder. The switches are a
    // reference too, so what applyFormatSwitches changes stays changed in the tables.
    RangeTableBuilder(FstTables& tables, const std::vector<FstModule>& modules)
        : t_(tables), modules_(modules), verbose_(tables.options.verbose), format_(tables.header.format),
          sw_(tables.rangeSwitches) {}

    // The order matters: the format settles the switches before they are read, code ranges go in
    // first so that later evidence wins where they overlap, and tidying needs the complete table.
    void build() {
        if (verbose_)
            t_.print("Creating module range table\n");
        applyFormatSwitches();
        if (!sw_.ignoreCode)
            rangesFromCode();
        else if (verbose_)
            t_.print("Ignore all code to build range table\n");
        // With codeOwnsModule set, chunks without a module do not bring in the other evidence;
        // ignoring code does so in either case.
        if (sw_.ignoreCode || (codeWithoutModule_ && !sw_.codeOwnsModule)) {
            // The header is still changing, as writeTable sets fields of it later, so the reader
            // gets the one held in the tables instead of reading it from the image.
            FstImage finished(t_.image, t_.header, t_.layout_);
            rangesFromBlocks(finished);
            if (format_ != kFormatNoLinesOrSymbols && !sw_.skipLines)
                rangesFromLines(finished);
            if (format_ != kFormatNoLinesOrSymbols && !sw_.skipSymbols)
                rangesFromSymbols(finished);
        }
        dropPointsAndGaps();
        // join_runs swallows the gaps between consecutive ranges of a module. When the chunks
        // decide ownership, the gaps still left stay unowned.
        if (!sw_.codeOwnsModule)
            table_.join_runs();
        table_.join_adjacent();
        writeTable();
    }

private:
    // The formats that say who owns code override what the reader set.
    void applyFormatSwitches() {
        // These formats rule lines out and let symbols in, but symbols are consulted only if
        // ignoreCode is set as well, because codeOwnsModule closes the other way in.
        if (format_ >= 1 && format_ <= 4) {
            sw_.codeOwnsModule = true;
            sw_.skipLines = true;
            sw_.skipSymbols = false;
        } else if (format_ == kFormat2500AD) {
            sw_.codeOwnsModule = false;
            sw_.skipLines = false;
            sw_.skipSymbols = true;
        }
    }

    void rangesFromCode() {
        PagedBuffer& code = t_.staging(Staged::Code);
        int32_t at = 0;
        for (uint32_t i = 0; i < t_.header.chunkCount; ++i) {
            t_.spin();
            uint8_t head[FstChunk::kSize];
            if (!code.read_at(at, head, sizeof head))
                t_.fatal_error("%s", kRangeCannotRead);
            FstChunk chunk = FstChunk::decode(head);
            // Step past header and data before any continue, so that a chunk skipped for its kind
            // or missing module does not stall the walk.
            at += static_cast<int32_t>(FstChunk::kSize + chunk.size);
            if (chunk.kind != 0)
                continue;
            if (chunk.module != -1) {
                table_.add_range(linearAddress(chunk.address, format_), chunk.size, chunk.module,
                                 RangeTable::kCode);
                continue;
            }
            if (verbose_)
                t_.print("Code without module: addr=%lx, lng=%lu%s",
                         static_cast<unsigned long>(chunk.address), static_cast<unsigned long>(chunk.size),
                         sw_.codeOwnsModule ? " -- ignore to build range table\n" : "\n");
            // One such chunk is enough for build to consult the other evidence, unless
            // codeOwnsModule is set.
            codeWithoutModule_ = true;
        }
    }

    void rangesFromBlocks(FstImage& finished) {
        if (verbose_)
            t_.print("Using blocks to build range table\n");
        for (uint32_t i = 0; i < t_.header.blockCount; ++i) {
            t_.spin();
            std::optional<FstBlock> b = finished.fst_block(i);
            if (!b)
                t_.fatal_error("%s", kRangeCannotRead);
            if (verbose_)
                t_.print("use block_%ld: mod_idx=%ld, addr=%#lx, length=%#lx\n", static_cast<long>(i),
                         static_cast<long>(b->module), static_cast<unsigned long>(b->start),
                         static_cast<unsigned long>(b->length));
            // kSpread lets a block stretch a neighbouring range of its module across an unowned
            // gap; a block of length 0 adds nothing.
            table_.add_range(linearAddress(b->start, format_), b->length, static_cast<int32_t>(b->module),
                             RangeTable::kSpread);
        }
    }

    // Each line marks its module's code, or, in COD files, the lowest and highest line span it.
    void rangesFromLines(FstImage& finished) {
        if (verbose_)
            t_.print("Using lines to build range table\n");
        for (size_t m = 0; m < modules_.size(); ++m) {
            const FstModule& module = modules_[m];
            if (module.lineCount == 0)
                continue;
            // Start values that the first address replaces: lines at 0x108, 0x100 and 0x110 end
            // with lowest 0x100 and highest 0x110, one range of 0x11 bytes.
            uint32_t lowest = UINT32_MAX, highest = 0;
            for (uint32_t k = 0; k < module.lineCount; ++k) {
                t_.spin();
                std::optional<FstLine> line = finished.fst_line(module.firstLine + k);
                if (!line)
                    t_.fatal_error("%s", kRangeCannotRead);
                uint32_t address = linearAddress(line->address, format_);
                if (format_ == kFormatCod) {
                    lowest = std::min(lowest, address);
                    highest = std::max(highest, address);
                } else {
                    table_.add_range(address, 1, static_cast<int32_t>(m), RangeTable::kSpread);
                    // Set just for one-byte marks. The spans added for kFormatCod are ranges in
                    // their own right and do not make dropPointsAndGaps discard short entries.
                    linesUsed_ = true;
                }
            }
            if (format_ == kFormatCod)
                table_.add_range(lowest, highest - lowest + 1, static_cast<int32_t>(m), RangeTable::kSpread);
        }
    }

    void rangesFromSymbols(FstImage& finished) {
        if (verbose_)
            t_.print("Using code symbols to build range table\n");
        // A module of -2 means the one recorded in the symbol. -1 could not serve as this marker,
        // since add_range takes it as no module.
        auto useSymbol = [&](uint32_t position, int32_t module) {
            t_.spin();
            std::optional<FstSymbol> s = finished.fst_symbol(position);
            if (!s)
                t_.fatal_error("%s", kRangeCannotRead);
            if (s->space == 0 && (format_ != 1 || s->type == 0))
                table_.add_range(linearAddress(s->value, format_), 1, module == -2 ? s->module : module,
                                 RangeTable::kSpread);
        };
        // Globals are read from the first globalCount positions of the symbol table; statics are
        // reached through the firstStatic of their module.
        for (uint32_t i = 0; i < t_.header.globalCount; ++i)
            useSymbol(i, -2);
        for (size_t m = 0; m < modules_.size(); ++m)
            for (uint32_t k = 0; k < modules_[m].staticCount; ++k)
                useSymbol(static_cast<uint32_t>(modules_[m].firstStatic) + k, static_cast<int32_t>(m));
        symbolsUsed_ = true;
    }

    // Single points from lines and symbols only marked their modules; what is left of them goes, and a
    // gap too small to hold code of its own is given to the range before it.
    void dropPointsAndGaps() {
        std::vector<FstModuleRange>& ranges = table_.ranges();
        std::vector<FstModuleRange> kept;
        for (size_t i = 0; i < ranges.size(); ++i) {
            FstModuleRange r = ranges[i];
            if ((linesUsed_ || symbolsUsed_) && r.length <= 1 && format_ != kFormat2500AD)
                continue;
            if (i + 1 < ranges.size()) {
                // The next entry bounds the gap even if it is a point about to be dropped itself.
                // With r at 0x100, length 0x10, and the next entry at 0x11F, the gap is 15 and r
                // grows to length 0x1F; a gap of 32 is left alone.
                uint32_t gap = ranges[i + 1].first - r.first - r.length;
                if (gap < 32)
                    r.length += gap;
            }
            kept.push_back(r);
        }
        ranges = std::move(kept);
    }

    void writeTable() {
        std::vector<FstModuleRange>& ranges = table_.ranges();
        // The table goes at the end of the image, and its offset is noted before the write moves
        // the position. The header has to be encoded after this step to carry the two fields set
        // here.
        t_.image.seek(0, 2);
        t_.header.rangeTable = static_cast<uint32_t>(t_.image.position());
        t_.header.rangeCount = static_cast<uint32_t>(ranges.size());
        std::vector<uint8_t> bytes(ranges.size() * FstModuleRange::kSize);
        for (size_t i = 0; i < ranges.size(); ++i)
            ranges[i].encode(&bytes[i * FstModuleRange::kSize]);
        t_.write_image(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    FstTables& t_;
    const std::vector<FstModule>& modules_;
    const bool verbose_;
    const uint8_t format_;
    RangeSwitches& sw_;
    RangeTable table_;
    bool codeWithoutModule_ = false, linesUsed_ = false, symbolsUsed_ = false;
};

// With no modules nothing can own code, so no table is written and the header's range fields keep
// their values.
void FstTables::create_range_table(const std::vector<FstModule>& modules) {
    if (header.moduleCount == 0)
        return;
    RangeTableBuilder(*this, modules).build();
}

} // namespace fst
