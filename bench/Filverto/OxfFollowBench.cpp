// The follower's own time on an OXF text that is already whole: the text is read into a database as it
// is while a scanner writes it, with the writer done from the start, once with each number of threads
// given. Run by hand on a large text:
//   oxf_follow_bench prog.oxf 1 2 4 8

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfFollower.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s text.oxf [threads ...]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    for (int i = argc > 2 ? 2 : 1; i < argc; ++i) {
        const unsigned threads = argc > 2 ? unsigned(std::strtoul(argv[i], nullptr, 10)) : 0;
        KivDbMk database("KivSymBase");
        database.addName("");
        const auto start = std::chrono::steady_clock::now();
        OxfFollower follower(database, OxfFollower::DefaultStretch, threads);
        if (!follower.start(path, OxfFollower::Way::Alongside)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        follower.finish(true);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!follower.succeeded()) {
            std::fprintf(stderr, "line %lld: %s\n", static_cast<long long>(follower.errorLine()),
                         follower.message().c_str());
            return 1;
        }
        std::printf("threads %u: %.3f s\n", threads, seconds);
    }
    return 0;
}
