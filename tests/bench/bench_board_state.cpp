// The board state file: how long the simulator takes to save a whole tool
// board into bytes and to load it back (checksum, sections, models), what a
// tunerctl or zuvoflash command pays around its work besides the file I/O.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/board_state.h"
#include "sim/board.h"
#include "sim/state_io.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    using clock = std::chrono::steady_clock;
    constexpr int kRounds = 10;
    sim::Board& board = sim::ResetBoard();
    auto t0 = clock::now();
    sim::InstallToolBoard(board);
    double install = Ms(clock::now() - t0);

    std::vector<uint8_t> bytes;
    t0 = clock::now();
    for (int i = 0; i < kRounds; ++i) bytes = sim::SaveBoardState(board, 1000);
    double save = Ms(clock::now() - t0) / kRounds;

    t0 = clock::now();
    uint32_t crc = 0;
    for (int i = 0; i < kRounds; ++i) crc = sim::Crc32(bytes.data(), bytes.size());
    double checksum = Ms(clock::now() - t0) / kRounds;

    t0 = clock::now();
    std::string error;
    for (int i = 0; i < kRounds; ++i) {
        if (!sim::LoadBoardState(board, bytes.data(), bytes.size(), 1000, &error)) {
            std::fprintf(stderr, "load failed: %s\n", error.c_str());
            return 1;
        }
    }
    double load = Ms(clock::now() - t0) / kRounds;

    std::printf("board state file: %zu bytes (crc 0x%08X)\n", bytes.size(), crc);
    std::printf("  tool board install (factory image built): %8.2f ms\n", install);
    std::printf("  save to bytes:                            %8.2f ms\n", save);
    std::printf("  checksum of the whole file:               %8.2f ms (%.0f MB/s)\n", checksum,
                bytes.size() / 1e3 / checksum);
    std::printf("  load from bytes (checks included):        %8.2f ms\n", load);
    return 0;
}
