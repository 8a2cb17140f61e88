/*
 * Builds a symbol image in memory from short calls and hands back a reader over it. The
 * constructor sends printed text and fatal messages into the struct's own members and starts the
 * image, so records can be added at once. The helpers fill one record each and pass it to the
 * inherited add calls. finish() comes last, because it completes the tables and writes the header
 * before the view is opened.
 */
#pragma once
// Tables for tests: everything printed is kept, and a fatal error is recorded before it unwinds.

#include "FstImage.h"
#include "FstTables.h"

#include <string>
#include <vector>

struct TestTables : fst::FstTables {
    explicit TestTables(const fst::RecordLayout& layout = fst::kFerrowLayout) : fst::FstTables(layout) {
        // Both handlers capture this, so they write to the object they were set up in and must not
        // be called after it is gone.
        set_printer([this](std::string_view text) { printed.append(text); });
        set_fatal_handler([this](const std::string& text) { fatal.push_back(text); });
        start_image();
    }

    int module(const std::string& name, int32_t firstStatic = 0, uint32_t firstLine = 0) {
        fst::FstModule m;
        m.firstStatic = firstStatic;
        m.firstLine = firstLine;
        std::string n = name;
        return add_module(m, n, nullptr);
    }
    int block(uint32_t start, uint32_t length, int32_t enclosing, uint32_t module) {
        fst::FstBlock b;
        b.start = start;
        b.length = length;
        b.enclosing = enclosing;
        b.module = module;
        return add_block(b);
    }
    void symbol(const std::string& name, uint32_t value, uint32_t type = 1, uint8_t storageClass = 0,
                int32_t module = -1, int32_t block = -1, uint8_t space = 2) {
        fst::FstSymbol s;
        s.value = value;
        s.type = type;
        s.storageClass = storageClass;
        s.module = module;
        s.block = block;
        s.space = space;
        std::string n = name;
        add_symbol(s, n);
    }
    void line(uint32_t address, uint16_t number, uint32_t module) {
        add_line(fst::FstLine{address, module, number});
    }
    void code(uint32_t address, uint16_t size, int32_t module = -1, uint8_t kind = 0) {
        // Each byte is the low byte of its own address, so misplaced data shows: four bytes at
        // 0x1FE are FE FF 00 01.
        std::vector<uint8_t> bytes(size);
        for (uint16_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(address + i);
        add_code(kind, bytes.data(), address, size, module);
    }
    // Finishes and completes the image as a conversion does, and opens it for reading.
    fst::FstImage finish() {
        finish_tables();
        store_basic_sizes();
        write_header();
        fst::FstImage view(image, layout());
        view.open();
        return view;
    }

    std::string printed;
    std::vector<std::string> fatal;
};
