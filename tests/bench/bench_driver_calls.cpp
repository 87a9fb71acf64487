// The plug-in's driver calls on the simulated default board, by kind, for its
// load, one read of every item, one write of every writable item and one
// monitoring poll: each count beside what the access routines' rules demand
// for the same work (driver_costs.md) and beside the figures kept in
// driver_calls.txt, with the change against them.
//
//   bench_driver_calls [--save]    --save rewrites the kept figures
#include <cstdio>
#include <cstring>
#include <string>

#include "driver_calls.h"

namespace {

const char kHeading[] =
    "# Driver calls of the plug-in on the simulated default board, as bench_driver_calls\n"
    "# measured them (waited-ms: simulated milliseconds). Rewrite with\n"
    "# build/native/tests/bench/bench_driver_calls --save after a change that should move them.\n";

}  // namespace

int main(int argc, char** argv) {
    const bool save = argc > 1 && std::strcmp(argv[1], "--save") == 0;
    const std::string path = std::string(BENCH_SOURCE_DIR) + "/driver_calls.txt";
    const bench::Figures kept = bench::ReadFigures(path);
    const std::vector<bench::Phase> phases = bench::RunPluginPhases();

    int over = 0;
    bench::Figures now;
    for (const bench::Phase& p : phases) {
        const bench::Tally& t = p.tally;
        std::printf("%s (%u items)\n", p.name.c_str(), p.items);
        std::printf("  %-18s %9s %9s %9s %8s\n", "driver calls", "measured", "rules", "kept", "change");
        for (int kind = 0; kind < bench::kKinds; ++kind) {
            const uint64_t m = t.measured.n[kind], r = t.demanded.n[kind];
            // Time is the clock's advance: each busy wait reads the tick
            // count a few times more than the milliseconds it waits.
            const bool time = kind == bench::kWaitedMs;
            const char* mark = !time && m > r ? "  OVER THE RULES" : "";
            over += !time && m > r;
            const uint64_t* k = bench::FindFigure(kept, p.key, bench::kKindNames[kind]);
            std::printf("  %-18s %9llu %9llu %9s %8s%s\n", bench::kKindNames[kind], (unsigned long long)m,
                        (unsigned long long)r, k ? std::to_string(*k).c_str() : "-", bench::ChangeAgainst(m, k).c_str(),
                        mark);
        }
        std::printf("  routines:");
        for (int r = 0; r < bench::kRoutines; ++r)
            if (t.routines[r]) std::printf(" %s %llu;", bench::kRoutineNames[r], (unsigned long long)t.routines[r]);
        std::printf(" accesses that fit no rule: %llu\n\n", (unsigned long long)t.unmatched);
        // Where the slow requests are: the items that ask the mailbox.
        std::string mailbox;
        for (const bench::Phase::Item& item : p.per_item) {
            if (!item.tally.routines[bench::kOcMailboxRequest]) continue;
            char text[32];
            std::snprintf(text, sizeof text, " %08X x%llu", unsigned(item.id),
                          (unsigned long long)item.tally.routines[bench::kOcMailboxRequest]);
            mailbox += text;
        }
        if (!mailbox.empty()) std::printf("  items asking the overclocking mailbox:%s\n\n", mailbox.c_str());
        now.emplace_back(p.key, bench::FigureOf(t.measured));
    }
    std::printf(
        "rules: the counts the access routines' rules give for the routines matched in the log\n"
        "(driver_costs.md) plus the items' own accesses; waited-ms rules: the waits they prescribe.\n"
        "kept: %s\n",
        path.c_str());
    if (save) {
        if (!bench::WriteFigures(path, now, kHeading)) {
            std::printf("could not write %s\n", path.c_str());
            return 1;
        }
        std::printf("kept figures rewritten\n");
    }
    return over ? 1 : 0;
}
