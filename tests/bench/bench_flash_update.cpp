// A full update of a 16 MiB image on the simulated board with no region, one
// region and every region changed: erase and write requests against the
// blocks that differ, and where the time goes (the module's own work, mostly
// comparing against the flash window, versus the simulated firmware); and
// what the same requests would cost on a real SPI flash part against the
// least that the same difference needs. The request counts are kept in
// flash_update.txt; the change against them is shown.
//
//   bench_flash_update [--save]    --save rewrites the kept figures
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_calls.h"
#include "firmware/board_firmware.h"
#include "firmware/image_builder.h"
#include "flashmod/exports.h"
#include "flashmod/module_state.h"
#include "platform/bytes.h"
#include "platform/discoveries.h"
#include "sim/board.h"

namespace {

namespace img = sim::image;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Scenario {
    const char* key;  // as in the kept figures
    const char* name;
    img::ImageRecipe image;
};

// A typical SPI NOR part: 4 KiB sector erase, 4 KiB program (16 pages), and
// reads of the memory-mapped window.
constexpr double kEraseMs = 45.0, kProgramMs = 11.0, kWindowBytesPerMs = 50e6 / 1000.0;

// The areas an update compares and may write: every region it rewrites and the record block.
const uint32_t kWrittenRegions[] = {img::kNvram,
                                    img::kNvramBackup,
                                    img::kFvData,
                                    img::kFvUsMain,
                                    img::kFvMain,
                                    img::kFvUsMrRom,
                                    img::kFvBbAfterMemoryWrapper,
                                    img::kFvFspS,
                                    img::kFvFspM,
                                    img::kFvFspT,
                                    img::kFvBb};

uint64_t ComparedBytes() {
    uint64_t n = img::kRecordBlockSize;
    for (uint32_t r : kWrittenRegions) n += img::kLayout[r].size;
    return n;
}

// Blocks an update could write (every region it rewrites, and the record
// block) in which the new image differs from the installed flash.
uint32_t DifferingBlocks(const std::vector<uint8_t>& installed, const std::vector<uint8_t>& image) {
    uint32_t n = 0;
    auto count = [&](uint32_t offset, uint32_t size) {
        for (uint32_t b = offset; b < offset + size; b += img::kBlockSize)
            if (std::memcmp(&installed[b], &image[b], img::kBlockSize) != 0) ++n;
    };
    for (uint32_t r : kWrittenRegions) count(img::kLayout[r].offset, img::kLayout[r].size);
    count(img::kRecordBlockOffset, img::kRecordBlockSize);
    return n;
}

struct Result {
    uint32_t status = 0;
    uint32_t differing = 0;
    uint64_t erases = 0, writes = 0, requests = 0;
    double check_ms = 0, update_ms = 0, firmware_ms = 0;
};

Result Run(const Scenario& s, const std::vector<uint8_t>& installed) {
    Result r;
    sim::Board& board = sim::ResetBoard();
    ResetPlatformDiscoveries();
    board.logging = false;
    flashmod::flashmod_reset_for_test();
    sim::UpdateFirmwareOptions o;
    o.image = installed;
    sim::UpdateFirmware fw = sim::InstallUpdateFirmware(board, o);

    const std::vector<uint8_t> image = img::BuildImage(s.image);
    std::vector<uint8_t> capsule = img::MakeCapsule(image);
    r.differing = DifferingBlocks(installed, image);

    // Time the simulated firmware separately: every flash request and the
    // capsule service (whose verification hashes the whole capsule).
    Clock::duration in_firmware{};
    sim::FlashModel* flash = fw.flash;
    sim::CapsuleService* caps = fw.capsule;
    auto timed = [&in_firmware](std::function<void(uint8_t, const SMI_REG_BLOCK&)> handler) {
        return [handler, &in_firmware](uint8_t v, const SMI_REG_BLOCK& regs) {
            const Clock::time_point t = Clock::now();
            handler(v, regs);
            in_firmware += Clock::now() - t;
        };
    };
    for (uint8_t cmd = sim::flash::kCmdEnable; cmd <= sim::flash::kCmdDisable; ++cmd)
        board.OnSmi(cmd, timed([flash](uint8_t v, const SMI_REG_BLOCK& regs) { flash->HandleSmi(v, regs); }));
    board.OnSmi(sim::capsule::kSmiLoad, timed([caps](uint8_t, const SMI_REG_BLOCK& r) { caps->HandleLoad(r); }));
    board.OnSmi(sim::capsule::kSmiProbe, timed([caps](uint8_t, const SMI_REG_BLOCK& r) { caps->HandleProbe(r); }));
    board.OnSmi(sim::capsule::kSmiVerify, timed([caps](uint8_t, const SMI_REG_BLOCK& r) { caps->HandleVerify(r); }));

    ZUVO_caller_id = 0x0150;
    Clock::time_point t = Clock::now();
    r.status = ZUVO_check_bios_image(capsule.data(), 0, 0);
    r.check_ms = Ms(Clock::now() - t);
    if (r.status != 0) return r;
    in_firmware = {};
    t = Clock::now();
    r.status = ZUVO_update_bios_firmware(capsule.data(), 0, 0);
    r.update_ms = Ms(Clock::now() - t);
    r.firmware_ms = Ms(in_firmware);
    r.erases = flash->counters.by_command[sim::flash::kCmdErase - sim::flash::kCmdEnable];
    r.writes = flash->counters.by_command[sim::flash::kCmdWrite - sim::flash::kCmdEnable];
    r.requests = flash->counters.requests;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const bool save = argc > 1 && std::strcmp(argv[1], "--save") == 0;
    const std::string path = std::string(BENCH_SOURCE_DIR) + "/flash_update.txt";
    const bench::Figures kept = bench::ReadFigures(path);
    bench::Figures now;
    img::ImageRecipe base;
    std::vector<Scenario> scenarios;
    scenarios.push_back({"none", "no region changed", base});
    img::ImageRecipe one = base;
    one.version[img::kFvMain] = 2;
    scenarios.push_back({"one", "FV_MAIN changed", one});
    img::ImageRecipe all = base;
    for (uint32_t& v : all.version) v = 2;
    scenarios.push_back({"all", "every region changed", all});

    const std::vector<uint8_t> installed = img::BuildImage(base);

    // The comparing floor: the whole 16 MiB window against an image, as one
    // pass of CompareBytes.
    const std::vector<uint8_t> copy = installed;
    Clock::time_point t = Clock::now();
    uint32_t sink = 0;
    const int kCompareRounds = 20;
    for (int i = 0; i < kCompareRounds; ++i) sink += CompareBytes(installed.data(), copy.data(), uint32_t(copy.size()));
    const double compare_ms = Ms(Clock::now() - t) / kCompareRounds;

    std::printf("full update of a 16 MiB image, caller 0x0150, flags 0 (median of 3 runs)\n");
    std::printf("%-22s %9s %8s %8s %9s %10s %11s %12s %8s\n", "scenario", "differing", "erases", "writes", "requests",
                "check ms", "update ms", "firmware ms", "module ms");
    int failures = 0;
    std::vector<std::pair<const Scenario*, Result>> results;
    for (const Scenario& s : scenarios) {
        std::vector<Result> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(Run(s, installed));
        std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.update_ms < b.update_ms; });
        const Result& r = runs[1];
        if (r.status != 0) {
            std::printf("%-22s failed with status 0x%08X\n", s.name, r.status);
            ++failures;
            continue;
        }
        std::printf("%-22s %9u %8llu %8llu %9llu %10.1f %11.1f %12.1f %8.1f\n", s.name, r.differing,
                    (unsigned long long)r.erases, (unsigned long long)r.writes, (unsigned long long)r.requests,
                    r.check_ms, r.update_ms, r.firmware_ms, r.update_ms - r.firmware_ms);
        results.emplace_back(&s, r);
    }

    // On a real part: each erase and write request is one 4 KiB sector, the
    // window is read once over every area compared. The least for the same
    // difference: the differing blocks erased and programmed once.
    const double read_ms = double(ComparedBytes()) / kWindowBytesPerMs;
    std::printf(
        "\non a real SPI part (4 KiB erase %.0f ms, program %.0f ms, window reads %.0f MB/s;\n"
        "the %.1f MiB compared read once, %.0f ms)\n",
        kEraseMs, kProgramMs, kWindowBytesPerMs / 1000.0, double(ComparedBytes()) / (1 << 20), read_ms);
    std::printf("%-22s %9s %16s %16s %9s %12s %12s\n", "scenario", "differing", "erases (kept)", "writes (kept)",
                "requests", "estimate s", "minimum s");
    for (const auto& sr : results) {
        const Scenario& s = *sr.first;
        const Result& r = sr.second;
        const double estimate = double(r.erases) * kEraseMs + double(r.writes) * kProgramMs + read_ms;
        const double minimum = double(r.differing) * (kEraseMs + kProgramMs) + read_ms;
        auto with_change = [&](const char* name, uint64_t v) {
            char text[40];
            std::snprintf(text, sizeof text, "%llu (%s)", (unsigned long long)v,
                          bench::ChangeAgainst(v, bench::FindFigure(kept, s.key, name)).c_str());
            return std::string(text);
        };
        std::printf("%-22s %9u %16s %16s %9s %12.2f %12.2f\n", s.name, r.differing,
                    with_change("erases", r.erases).c_str(), with_change("writes", r.writes).c_str(),
                    with_change("requests", r.requests).c_str(), estimate / 1000.0, minimum / 1000.0);
        now.push_back(
            {s.key,
             {{"differing", r.differing}, {"erases", r.erases}, {"writes", r.writes}, {"requests", r.requests}}});
    }
    if (save) {
        bench::WriteFigures(path, now,
                            "# Flash requests of a full update on the simulated board, as bench_flash_update\n"
                            "# measured them. Rewrite with build/native/tests/bench/bench_flash_update --save.\n");
        std::printf("kept figures rewritten: %s\n", path.c_str());
    }
    std::printf(
        "\nerases include the 96 blocks of NVRAM and NVRAM_BACKUP erased first in every full update;\n"
        "writes include the final block of every written area and the 4-byte signature.\n"
        "firmware ms: the simulated flash and capsule services (the capsule's verification\n"
        "hashes all 16 MiB); module ms = update ms - firmware ms: comparing against the\n"
        "flash window, copying into the data buffer and the progress checksums.\n"
        "one CompareBytes pass over 16 MiB: %.2f ms%s\n",
        compare_ms, sink ? " (images differ)" : "");
    return failures ? 1 : 0;
}
