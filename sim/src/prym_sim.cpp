// The driver library's operations, answered by the current simulated board.
// Natively these are the functions the platform code links against; on Windows
// this file is part of the simulated PRYM.dll.
#include <cstring>

#include "sim/api.h"
#include "sim/board.h"

using sim::board;

extern "C" {

// A refusing board gives 0 and leaves *value untouched. Only size 4 makes a four-byte access;
// every other size, 2 included, falls back to one byte. With a null value the port is still read
// and the result dropped.
SIM_EXPORT uint32_t PRYM_STDCALL GetPortVal(uint32_t port, uint32_t* value, uint32_t size) {
    if (board().Refuses()) return 0;
    uint32_t v = board().PortIn(uint16_t(port), size == 4 ? 4 : 1);
    if (value) *value = v;
    return 1;
}

SIM_EXPORT uint32_t PRYM_STDCALL SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    if (board().Refuses()) return 0;
    // The cast keeps the low 16 bits of the port: 0x10080 goes to 0x0080.
    board().PortOut(uint16_t(port), value, size == 4 ? 4 : 1);
    return 1;
}

SIM_EXPORT uint32_t PRYM_STDCALL PRYM_ReadMSR(uint32_t index, uint8_t* value) {
    if (board().Refuses()) return 0;
    uint64_t v = board().ReadMsr(index);
    if (value) std::memcpy(value, &v, 8);
    return 1;
}

// A null value writes zero to the register rather than skipping the write.
SIM_EXPORT uint32_t PRYM_STDCALL PRYM_WriteMSR(uint32_t index, const uint8_t* value) {
    if (board().Refuses()) return 0;
    uint64_t v = 0;
    if (value) std::memcpy(&v, value, 8);
    board().WriteMsr(index, v);
    return 1;
}

SIM_EXPORT uint8_t* PRYM_STDCALL MapPhysToLin(PRYM_PHYS phys, uint32_t length, PRYM_HANDLE* handle) {
    if (board().Refuses()) return nullptr;
    return board().Map(phys, length, handle);
}

// Unlike MapPhysToLin this does not ask Refuses(), so a view mapped earlier can still be given
// back once the board refuses.
SIM_EXPORT uint32_t PRYM_STDCALL UnmapPhysicalMemory(PRYM_HANDLE handle, uint8_t* linear) {
    board().Unmap(handle, linear);
    return 1;
}

SIM_EXPORT PRYM_PHYS PRYM_STDCALL AllocatePhysMemory(uint32_t length, PRYM_HANDLE* handle) {
    if (board().Refuses()) return 0;
    return PRYM_PHYS(board().Allocate(length, handle));
}

SIM_EXPORT uint32_t PRYM_STDCALL FreePhysMemory(PRYM_HANDLE handle) {
    board().Free(handle);
    return 1;
}

SIM_EXPORT uint32_t PRYM_STDCALL SetPortValReg(uint32_t port, uint32_t value, uint32_t size, SMI_REG_BLOCK regs) {
    if (board().Refuses()) return 0;
    board().PortOutWithRegs(uint16_t(port), value, size == 4 ? 4 : 1, regs);
    return 1;
}

SIM_EXPORT uint32_t PRYM_CDECL SEG32_CALLBACK(uintptr_t callback, FLASH_PROGRESS record) {
    sim::Board& b = board();
    // The call is logged and recorded before the hook runs, so a hook that looks at the board
    // finds its own call already last in callbacks.
    b.Log(sim::Op::Callback, 0, callback, sizeof record);
    b.callbacks.push_back({callback, record});
    if (b.on_callback) b.on_callback(callback, record);
    return 1;
}

}  // extern "C"
