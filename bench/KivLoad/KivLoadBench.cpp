// A program image of 4 MiB in four code sections written into target memory and verified, as a load
// does it: one iteration should take well under half a second in a release build. The target is plain
// memory, so the figure is the cost of the image, the pieces and the comparisons alone.

#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kivdb;

namespace {

// Builds a small program database on disk, opens it with the symbol server and times pumping its
// code sections into a memory-backed target with verification. The image object draws on the
// server through its symbol gate, while the target answers reads and writes from a byte vector.
// The sections lie back to back from BASE, and the target is sized to end exactly where the last
// one does.
constexpr std::uint32_t SECTIONS = 4;
constexpr std::uint32_t SECTION_SIZE = 1u << 20;
constexpr std::uint32_t BASE = 0x100000;

class Memory : public KivDataSrc {
public:
    // The vector is indexed by target address, so it also covers the range below BASE: 0x100000 +
    // 4 * 0x100000 gives 0x500000 bytes.
    Memory() : KivDataSrc("KivLoadBench.target", 1, 0), bytes_(BASE + SECTIONS * SECTION_SIZE) {}
    // Called here because the overrides and bytes_ still exist at this point; in the base
    // destructor they would be gone.
    ~Memory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // The sum is taken in 64 bits: address 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits
        // and pass the check.
        if (std::uint64_t(address) + count > bytes_.size())
            return -1;
        std::memcpy(buffer, bytes_.data() + address, count);
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        if (std::uint64_t(address) + count > bytes_.size())
            return -1;
        std::memcpy(bytes_.data() + address, buffer, count);
        return 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class Program {
public:
    Program() {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset, and the process id keeps runs going on side by side
        // from sharing a file.
        path_ =
            std::string(dir && *dir ? dir : "/tmp") + "/kivload-bench-" + std::to_string(::getpid()) + ".kdb";
        build();
        if (server_.open(path_) != 0)
            throw std::runtime_error("cannot open the benchmark database");
        image_.symbolGate().connect(&server_);
    }
    ~Program() { std::remove(path_.c_str()); }
    KivSymDataSrc& image() { return image_; }

private:
    void build() {
        KivDb db;
        KivDbTable* directory = db.addTable(2);
        KivDbTable* t[CONTENT_COUNT];
        for (int c = 0; c < CONTENT_COUNT; ++c) {
            t[c] = db.addTable(CONTENT_COLUMNS[c]);
            // Each content table gets a directory row that pairs its tag with its table number.
            const std::uint32_t entry[2] = {kivDbTag(CONTENT_TAGS[c]), std::uint32_t(t[c]->number())};
            directory->append(entry);
        }
        // The length of 5 includes the terminating zero of "main".
        const std::uint32_t name = std::uint32_t(t[NAME]->appendVar("main", 5));
        t[INAM]->append(&name);
        std::vector<std::uint8_t> bytes(SECTION_SIZE);
        for (std::uint32_t s = 0; s < SECTIONS; ++s) {
            // The value is cut to a byte, so in section 2 byte 10 is 312 - 256 = 56. Adding s
            // makes the sections differ, so a piece taken from the wrong section would not match.
            for (std::uint32_t i = 0; i < SECTION_SIZE; ++i)
                bytes[i] = std::uint8_t(i * 31 + s);
            const std::uint32_t body = std::uint32_t(t[CODB]->appendVar(bytes.data(), SECTION_SIZE));
            // Section 3 starts at 0x100000 + 3 * 0x100000 = 0x400000; body is what appendVar
            // returned for the bytes stored in CODB.
            const std::uint32_t row[code::COLUMNS] = {BASE + s * SECTION_SIZE, 0, SECTION_SIZE, body, 0, 0};
            t[CODE]->append(row);
        }
        if (db.write(path_) < 0)
            throw std::runtime_error("cannot build the benchmark database");
    }

    std::string path_;
    // Declared before image_, so image_ is destroyed first, while the server its gate was
    // connected to still exists.
    KivSymBase server_{"KivLoadBench.KivSym"};
    KivSymDataSrc image_{"KivLoadBench", 1, 0};
};

void BM_WriteAndVerify4MiB(benchmark::State& state) {
    // Static, so the database is built once even if the library calls this function several times;
    // the file is removed when the program exits.
    static Program program;
    Memory memory;
    for (auto _ : state) {
        const std::int32_t result = program.image().pumpOut(
            0, &memory, 0, 0, nullptr, 0, KivSymDataSrc::Write | KivSymDataSrc::VerifyAll, -1);
        if (result != 0)
            state.SkipWithError("the transfer failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * SECTIONS * SECTION_SIZE);
}
BENCHMARK(BM_WriteAndVerify4MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
