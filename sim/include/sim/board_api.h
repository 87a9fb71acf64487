// C exports of the simulated PRYM.dll for the board state file
// (sim/firmware/board_state.h): a tool under Windows keeps its board in the
// same file as the native tools. All cdecl; natively plain functions over
// the current board.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_STATE_CDECL __attribute__((cdecl))
#else
#define SIM_STATE_CDECL
#endif

// The current board as a tool boots it: default and update firmware, the
// factory image (an erased flash when factory_image is 0, for a board a
// state file gives next), the board as it ships, living. 1 on success.
SIM_API int SIM_STATE_CDECL SimBoard_InstallToolBoard(int factory_image);
// The whole board as a state file, saved at wall_ms (milliseconds since
// 1970). Returns the file's size; copies it only when max holds it.
SIM_API uint32_t SIM_STATE_CDECL SimBoard_SaveState(uint8_t* out, uint32_t max, uint64_t wall_ms);
// Puts a state file on the current board (installed as a tool boots it). 1 on
// success; 0 with the reason in error (NUL-terminated, cut to error_max).
SIM_API int SIM_STATE_CDECL SimBoard_LoadState(const uint8_t* data, uint32_t size, uint64_t wall_ms, char* error,
                                               uint32_t error_max);
// Drops the board's records of past accesses (sim::ForgetAccessRecords), for
// a tool that runs the plug-in for hours.
SIM_API void SIM_STATE_CDECL SimBoard_ForgetRecords(void);
