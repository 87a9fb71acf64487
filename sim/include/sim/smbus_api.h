// C exports of the simulated PRYM.dll for the board's SMBus: which PMICs are
// present, the devices' registers, faults and what the bus saw. All cdecl;
// natively plain functions over the current board. Every call but
// SimSmbus_Install needs the SMBus installed (SimAcpi_Install puts it on the
// default board) and otherwise does nothing or answers 0.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_SMBUS_CDECL __attribute__((cdecl))
#else
#define SIM_SMBUS_CDECL
#endif

// SimSmbus_SetFault kinds.
enum {
    SIM_SMBUS_FAULT_NONE = 0,
    SIM_SMBUS_FAULT_SEMAPHORE_HELD = 1,
    SIM_SMBUS_FAULT_NO_COMPLETION = 2,
    SIM_SMBUS_FAULT_BUS_ERROR = 3,
};

struct SimSmbusInfo {
    uint32_t size;  // set by the caller to sizeof(SimSmbusInfo)
    uint32_t base;
    uint32_t transactions;  // run or refused
    uint32_t writes;        // of them, writes
    uint32_t errors;        // of them, not answered by a device
    uint32_t status;        // the host status register now
};

// Installs the controller (and PCI space) with the default devices; 1.
SIM_API int SIM_SMBUS_CDECL SimSmbus_Install(void);
// Bit i: a PMIC on module i (address 0x48 + i).
SIM_API void SIM_SMBUS_CDECL SimSmbus_SetPmics(uint32_t mask);
// A device register; -1 when nothing answers at the address.
SIM_API int SIM_SMBUS_CDECL SimSmbus_GetReg(uint32_t address, uint32_t reg);
// 1 when the device exists.
SIM_API int SIM_SMBUS_CDECL SimSmbus_SetReg(uint32_t address, uint32_t reg, uint32_t value);
SIM_API void SIM_SMBUS_CDECL SimSmbus_SetFault(uint32_t kind);
// Writes to one address so far.
SIM_API uint32_t SIM_SMBUS_CDECL SimSmbus_WritesTo(uint32_t address);
SIM_API int SIM_SMBUS_CDECL SimSmbus_GetInfo(SimSmbusInfo* out);
