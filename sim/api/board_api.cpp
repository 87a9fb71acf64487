// Board state exports of the simulated PRYM.dll.
#include "sim/board_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "firmware/board_state.h"
#include "sim/board.h"

SIM_API int SIM_STATE_CDECL SimBoard_InstallToolBoard(int factory_image) {
    sim::InstallToolBoard(sim::board(), sim::BoardProfile(), factory_image != 0);
    return 1;
}

// Returns the full size in every case. A buffer that is too small gets nothing rather than a
// cut-off state, so callers can ask with a null out first and then allocate.
SIM_API uint32_t SIM_STATE_CDECL SimBoard_SaveState(uint8_t* out, uint32_t max, uint64_t wall_ms) {
    std::vector<uint8_t> bytes = sim::SaveBoardState(sim::board(), wall_ms);
    if (out && bytes.size() <= max) std::memcpy(out, bytes.data(), bytes.size());
    return uint32_t(bytes.size());
}

SIM_API int SIM_STATE_CDECL SimBoard_LoadState(const uint8_t* data, uint32_t size, uint64_t wall_ms, char* error,
                                               uint32_t error_max) {
    std::string why;
    if (data && sim::LoadBoardState(sim::board(), data, size, wall_ms, &why)) return 1;
    if (!data) why = "no data";
    if (error && error_max) {
        // One byte is kept for the terminator: "no data" with error_max 4 gives n = 3, and the
        // zero goes to index 3. The error_max test above keeps the subtraction from wrapping.
        size_t n = why.size() < error_max - 1 ? why.size() : error_max - 1;
        std::memcpy(error, why.data(), n);
        error[n] = 0;
    }
    return 0;
}

SIM_API void SIM_STATE_CDECL SimBoard_ForgetRecords(void) { sim::ForgetAccessRecords(sim::board()); }
