/*
 * Stores sources and line addresses as database rows, and prints them instead when there is no
 * database, or as well when verbose. The index from addSourceFile is the source value that addLine
 * expects.
 */
#include "Filverto/maps/DbMapListingReader.h"

#include "Filverto/KivDbMk.h"

#include <cstdio>

std::int32_t DbMapListingReader::addSourceFile(const std::string& path) {
    std::int32_t index = -1;
    if (database_) {
        const int name = database_->addName(path);
        const std::uint32_t row[SourceColumns] = {std::uint32_t(name), 0xFFFFFFFFu, 0};
        // A negative name index adds no row, and the result stays -1.
        if (name >= 0)
            index = database_->table(MkSource)->append(row);
    }
    if (!database_ || verbose_)
        std::printf("** File %d = |%s|\n", int(index), path.c_str());
    return index;
}

bool DbMapListingReader::addLine(std::int32_t module, std::int32_t source, std::int32_t line,
                                 std::uint32_t address) {
    if (database_) {
        const std::uint32_t row[LineColumns] = {
            address, std::uint32_t(line), std::uint32_t(source), std::uint32_t(module), address, 1};
        // The address fills both the first and the fifth column.
        database_->addLine(row);
    }
    if (!database_ || verbose_)
        std::printf("**File=%d,Line=%d,Addr=0x%04lx:0x%04lx\n", int(source), int(line),
                    (unsigned long)(address >> 16), (unsigned long)(address & 0xFFFF));
    return true;
}
