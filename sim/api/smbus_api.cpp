// SMBus set-up and inspection exports of the simulated PRYM.dll.
#include "sim/smbus_api.h"

#include "devices/smbus.h"

using sim::board;

namespace {

// Only looks the bus up and can give null, so each export below decides for itself what a missing
// bus means.
sim::SmbusHost* Bus() { return sim::FindSmbus(board()); }

}  // namespace

SIM_API int SIM_SMBUS_CDECL SimSmbus_Install(void) { return sim::InstallSmbus(board()) ? 1 : 0; }

SIM_API void SIM_SMBUS_CDECL SimSmbus_SetPmics(uint32_t mask) {
    // Without a bus the mask is dropped silently; with one, only its low 8 bits count.
    if (sim::SmbusHost* bus = Bus()) bus->SetPmics(uint8_t(mask));
}

SIM_API int SIM_SMBUS_CDECL SimSmbus_GetReg(uint32_t address, uint32_t reg) {
    sim::SmbusHost* bus = Bus();
    // -1 stands both for a missing bus and for an address with no device behind it.
    if (!bus || !bus->Device(uint8_t(address))) return -1;
    return bus->Reg(uint8_t(address), uint8_t(reg));
}

SIM_API int SIM_SMBUS_CDECL SimSmbus_SetReg(uint32_t address, uint32_t reg, uint32_t value) {
    sim::SmbusHost* bus = Bus();
    // The device is checked first so that 1 is returned only when there was a device to take the
    // value.
    if (!bus || !bus->Device(uint8_t(address))) return 0;
    bus->SetReg(uint8_t(address), uint8_t(reg), uint8_t(value));
    return 1;
}

SIM_API void SIM_SMBUS_CDECL SimSmbus_SetFault(uint32_t kind) {
    sim::SmbusHost* bus = Bus();
    if (!bus) return;
    switch (kind) {
    case SIM_SMBUS_FAULT_SEMAPHORE_HELD: bus->fault = sim::SmbusFault::SemaphoreHeld; break;
    case SIM_SMBUS_FAULT_NO_COMPLETION: bus->fault = sim::SmbusFault::NoCompletion; break;
    case SIM_SMBUS_FAULT_BUS_ERROR: bus->fault = sim::SmbusFault::BusError; break;
    // A kind outside the three named ones clears the fault, which is how a caller gets back to
    // normal operation.
    default: bus->fault = sim::SmbusFault::None; break;
    }
}

SIM_API uint32_t SIM_SMBUS_CDECL SimSmbus_WritesTo(uint32_t address) {
    sim::SmbusHost* bus = Bus();
    // 0 can mean no writes or no bus.
    return bus ? uint32_t(bus->WritesTo(uint8_t(address)).size()) : 0;
}

SIM_API int SIM_SMBUS_CDECL SimSmbus_GetInfo(SimSmbusInfo* out) {
    sim::SmbusHost* bus = Bus();
    // The caller must fill in out->size beforehand; a smaller buffer is refused because the whole
    // structure is copied out.
    if (!bus || !out || out->size < sizeof(SimSmbusInfo)) return 0;
    SimSmbusInfo info = {};
    info.size = sizeof info;
    info.base = bus->base();
    // The totals are counted afresh from the log on each call. A write that was not acknowledged
    // counts under writes and under errors.
    for (const sim::SmbusTransaction& t : bus->transactions) {
        ++info.transactions;
        if (!t.read) ++info.writes;
        if (!t.acked) ++info.errors;
    }
    info.status = bus->status();
    *out = info;
    return 1;
}
