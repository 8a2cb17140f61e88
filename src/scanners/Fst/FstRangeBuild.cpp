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

void FstTables::create_range_table(const std::vector<FstModule>& modules) {
    if (header.moduleCount == 0)
        return;
    const bool verbose = options.verbose;
    const uint8_t format = header.format;
    if (verbose)
        print("Creating module range table\n");
    RangeSwitches& sw = rangeSwitches;
    if (format >= 1 && format <= 4) {
        sw.codeOwnsModule = true;
        sw.skipLines = true;
        sw.skipSymbols = false;
    } else if (format == kFormat2500AD) {
        sw.codeOwnsModule = false;
        sw.skipLines = false;
        sw.skipSymbols = true;
    }

    RangeTable table;
    bool codeWithoutModule = false, linesUsed = false, symbolsUsed = false;
    if (!sw.ignoreCode) {
        PagedBuffer& code = staging(Staged::Code);
        int32_t at = 0;
        for (uint32_t i = 0; i < header.chunkCount; ++i) {
            spin();
            uint8_t head[FstChunk::kSize];
            if (!code.read_at(at, head, sizeof head))
                fatal_error("%s", kRangeCannotRead);
            FstChunk chunk = FstChunk::decode(head);
            at += static_cast<int32_t>(FstChunk::kSize + chunk.size);
            if (chunk.kind != 0)
                continue;
            if (chunk.module != -1) {
                table.add_range(linearAddress(chunk.address, format), chunk.size, chunk.module,
                                RangeTable::kCode);
                continue;
            }
            if (verbose)
                print("Code without module: addr=%lx, lng=%lu%s", static_cast<unsigned long>(chunk.address),
                      static_cast<unsigned long>(chunk.size),
                      sw.codeOwnsModule ? " -- ignore to build range table\n" : "\n");
            codeWithoutModule = true;
        }
    } else if (verbose) {
        print("Ignore all code to build range table\n");
    }

    if (sw.ignoreCode || (codeWithoutModule && !sw.codeOwnsModule)) {
        FstImage finished(image, header, layout_);
        if (verbose)
            print("Using blocks to build range table\n");
        for (uint32_t i = 0; i < header.blockCount; ++i) {
            spin();
            std::optional<FstBlock> b = finished.fst_block(i);
            if (!b)
                fatal_error("%s", kRangeCannotRead);
            if (verbose)
                print("use block_%ld: mod_idx=%ld, addr=%#lx, length=%#lx\n", static_cast<long>(i),
                      static_cast<long>(b->module), static_cast<unsigned long>(b->start),
                      static_cast<unsigned long>(b->length));
            table.add_range(linearAddress(b->start, format), b->length, static_cast<int32_t>(b->module),
                            RangeTable::kSpread);
        }
        if (format != kFormatNoLinesOrSymbols && !sw.skipLines) {
            if (verbose)
                print("Using lines to build range table\n");
            for (size_t m = 0; m < modules.size(); ++m) {
                const FstModule& module = modules[m];
                if (module.lineCount == 0)
                    continue;
                uint32_t lowest = UINT32_MAX, highest = 0;
                for (uint32_t k = 0; k < module.lineCount; ++k) {
                    spin();
                    std::optional<FstLine> line = finished.fst_line(module.firstLine + k);
                    if (!line)
                        fatal_error("%s", kRangeCannotRead);
                    uint32_t address = linearAddress(line->address, format);
                    if (format == kFormatCod) {
                        lowest = std::min(lowest, address);
                        highest = std::max(highest, address);
                    } else {
                        table.add_range(address, 1, static_cast<int32_t>(m), RangeTable::kSpread);
                        linesUsed = true;
                    }
                }
                if (format == kFormatCod)
                    table.add_range(lowest, highest - lowest + 1, static_cast<int32_t>(m),
                                    RangeTable::kSpread);
            }
        }
        if (format != kFormatNoLinesOrSymbols && !sw.skipSymbols) {
            if (verbose)
                print("Using code symbols to build range table\n");
            auto useSymbol = [&](uint32_t position, int32_t module) {
                spin();
                std::optional<FstSymbol> s = finished.fst_symbol(position);
                if (!s)
                    fatal_error("%s", kRangeCannotRead);
                if (s->space == 0 && (format != 1 || s->type == 0))
                    table.add_range(linearAddress(s->value, format), 1, module == -2 ? s->module : module,
                                    RangeTable::kSpread);
            };
            for (uint32_t i = 0; i < header.globalCount; ++i)
                useSymbol(i, -2);
            for (size_t m = 0; m < modules.size(); ++m)
                for (uint32_t k = 0; k < modules[m].staticCount; ++k)
                    useSymbol(static_cast<uint32_t>(modules[m].firstStatic) + k, static_cast<int32_t>(m));
            symbolsUsed = true;
        }
    }

    // Single points from lines and symbols only marked their modules; what is left of them goes, and a
    // gap too small to hold code of its own is given to the range before it.
    std::vector<FstModuleRange>& ranges = table.ranges();
    std::vector<FstModuleRange> kept;
    for (size_t i = 0; i < ranges.size(); ++i) {
        FstModuleRange r = ranges[i];
        if ((linesUsed || symbolsUsed) && r.length <= 1 && format != kFormat2500AD)
            continue;
        if (i + 1 < ranges.size()) {
            uint32_t gap = ranges[i + 1].first - r.first - r.length;
            if (gap < 32)
                r.length += gap;
        }
        kept.push_back(r);
    }
    ranges = std::move(kept);
    if (!sw.codeOwnsModule)
        table.join_runs();
    table.join_adjacent();

    image.seek(0, 2);
    header.rangeTable = static_cast<uint32_t>(image.position());
    header.rangeCount = static_cast<uint32_t>(ranges.size());
    std::vector<uint8_t> bytes(ranges.size() * FstModuleRange::kSize);
    for (size_t i = 0; i < ranges.size(); ++i)
        ranges[i].encode(&bytes[i * FstModuleRange::kSize]);
    write_image(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace fst
