// C exports of the simulated PRYM.dll for the Super I/O chip and the chipset
// GPIO pads of the current board, for programs that drive the real plug-in
// under Wine: read and set configuration registers, GPIO input levels,
// hardware-monitor registers and pad DW0 words, and see the chip's state.
// None of them touches the access log or the chip's configuration mode. All
// cdecl; natively plain functions. A value answer is 0xFFFFFFFF when the
// board has no such model.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_SIO_CDECL __attribute__((cdecl))
#else
#define SIM_SIO_CDECL
#endif

struct SimSioState {
    uint32_t size;  // set by the caller to sizeof(SimSioState)
    uint32_t in_config_mode;
    uint32_t selected_device;
    uint32_t config_entries, config_exits, ignored_accesses;
    uint32_t config_writes;  // configuration writes through the data port so far
    uint32_t hwm_bank_select;
};

// Installs the chip and the pads on the current board (kept when there).
SIM_API int SIM_SIO_CDECL SimSio_Install(void);
// 1 with *out filled (out->size must be set), 0 without a chip.
SIM_API int SIM_SIO_CDECL SimSio_GetState(SimSioState* out);
// The stored configuration register (global below 0x30).
SIM_API uint32_t SIM_SIO_CDECL SimSio_ReadRegister(uint32_t device, uint32_t reg);
SIM_API int SIM_SIO_CDECL SimSio_WriteRegister(uint32_t device, uint32_t reg, uint32_t value);
// GPIO pin (group * 10 + bit): the level an input reads; the pin's level
// (driven or set) and whether it is an output.
SIM_API int SIM_SIO_CDECL SimSio_SetInputLevel(uint32_t pin, uint32_t level);
SIM_API uint32_t SIM_SIO_CDECL SimSio_PinLevel(uint32_t pin);
SIM_API uint32_t SIM_SIO_CDECL SimSio_PinIsOutput(uint32_t pin);
// Hardware-monitor registers by bank (register 0x4E is the bank select).
SIM_API uint32_t SIM_SIO_CDECL SimHwm_ReadRegister(uint32_t bank, uint32_t reg);
SIM_API int SIM_SIO_CDECL SimHwm_WriteRegister(uint32_t bank, uint32_t reg, uint32_t value);
// Chipset pads (group << 16 | pad): DW0 and the sampled input level.
SIM_API uint32_t SIM_SIO_CDECL SimPch_ReadDw0(uint32_t pad);
SIM_API int SIM_SIO_CDECL SimPch_WriteDw0(uint32_t pad, uint32_t value);
SIM_API int SIM_SIO_CDECL SimPch_SetInputLevel(uint32_t pad, uint32_t level);
