// Super I/O and chipset pad exports of the simulated PRYM.dll.
#include "sim/superio_api.h"

#include "devices/board_gpio.h"

using sim::board;

namespace {

// The same all-ones value that PchGpio::Dw0 gives for a pad the chipset lacks.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// f(chip) as a value, or kNone without a chip.
template <class F>
uint32_t ChipValue(F f) {
    // The chip is looked up on each call, and f runs only when there is one. A bool from f becomes
    // 0 or 1.
    sim::SuperIoChip* chip = sim::FindSuperIo(board());
    return chip ? uint32_t(f(*chip)) : kNone;
}
// f(chip), 1; 0 without a chip.
template <class F>
int ChipDo(F f) {
    sim::SuperIoChip* chip = sim::FindSuperIo(board());
    // Lets a caller tell a dropped write from one handed to the chip.
    if (!chip) return 0;
    f(*chip);
    return 1;
}
// f(pads), 1; 0 without pads or for a pad the chipset lacks.
template <class F>
int PadDo(uint32_t pad, F f) {
    sim::PchGpio* pads = sim::FindPchGpio(board());
    // Dw0Address is 0 for a group or pad number outside the tables. Without this test SetDw0 would
    // drop the write quietly and the caller would still get 1.
    if (!pads || !sim::PchGpio::Dw0Address(pad)) return 0;
    f(*pads);
    return 1;
}

}  // namespace

SIM_API int SIM_SIO_CDECL SimSio_Install(void) {
    // The install returns nothing, so there is no failure to report.
    sim::InstallBoardGpio(board());
    return 1;
}

SIM_API int SIM_SIO_CDECL SimSio_GetState(SimSioState* out) {
    sim::SuperIoChip* chip = sim::FindSuperIo(board());
    // out->size must be set by the caller and cover the whole structure, since all of it is
    // assigned at the end; on refusal out is left untouched.
    if (!chip || !out || out->size < sizeof(SimSioState)) return 0;
    SimSioState s = {};
    s.size = sizeof s;
    s.in_config_mode = chip->in_config_mode();
    s.selected_device = chip->selected_device();
    s.config_entries = chip->config_entries;
    s.config_exits = chip->config_exits;
    s.ignored_accesses = chip->ignored_accesses;
    // Reports how many configuration writes were logged, not their contents.
    s.config_writes = uint32_t(chip->config_writes.size());
    s.hwm_bank_select = chip->bank_select();
    *out = s;
    return 1;
}

SIM_API uint32_t SIM_SIO_CDECL SimSio_ReadRegister(uint32_t device, uint32_t reg) {
    // Device and register are cut to 8 bits, so device 0x10D reads the same as 0x0D.
    return ChipValue([&](sim::SuperIoChip& c) { return c.Register(uint8_t(device), uint8_t(reg)); });
}

SIM_API int SIM_SIO_CDECL SimSio_WriteRegister(uint32_t device, uint32_t reg, uint32_t value) {
    return ChipDo([&](sim::SuperIoChip& c) { c.SetRegister(uint8_t(device), uint8_t(reg), uint8_t(value)); });
}

SIM_API int SIM_SIO_CDECL SimSio_SetInputLevel(uint32_t pin, uint32_t level) {
    // Any non-zero level counts as high.
    return ChipDo([&](sim::SuperIoChip& c) { c.SetInputLevel(uint8_t(pin), level != 0); });
}

SIM_API uint32_t SIM_SIO_CDECL SimSio_PinLevel(uint32_t pin) {
    return ChipValue([&](sim::SuperIoChip& c) { return c.PinLevel(uint8_t(pin)); });
}

SIM_API uint32_t SIM_SIO_CDECL SimSio_PinIsOutput(uint32_t pin) {
    return ChipValue([&](sim::SuperIoChip& c) { return c.IsOutput(uint8_t(pin)); });
}

SIM_API uint32_t SIM_SIO_CDECL SimHwm_ReadRegister(uint32_t bank, uint32_t reg) {
    return ChipValue([&](sim::SuperIoChip& c) { return c.HwmRegister(uint8_t(bank), uint8_t(reg)); });
}

SIM_API int SIM_SIO_CDECL SimHwm_WriteRegister(uint32_t bank, uint32_t reg, uint32_t value) {
    return ChipDo([&](sim::SuperIoChip& c) { c.SetHwmRegister(uint8_t(bank), uint8_t(reg), uint8_t(value)); });
}

SIM_API uint32_t SIM_SIO_CDECL SimPch_ReadDw0(uint32_t pad) {
    sim::PchGpio* pads = sim::FindPchGpio(board());
    // All ones covers two cases: no pads installed, and a pad the chipset lacks.
    return pads ? pads->Dw0(pad) : kNone;
}

SIM_API int SIM_SIO_CDECL SimPch_WriteDw0(uint32_t pad, uint32_t value) {
    // The pad number goes through whole, because the group sits in bits 16-23: 0x00010003 is pad 3
    // of group 1.
    return PadDo(pad, [&](sim::PchGpio& p) { p.SetDw0(pad, value); });
}

SIM_API int SIM_SIO_CDECL SimPch_SetInputLevel(uint32_t pad, uint32_t level) {
    // Changes only the sampled input bit of DW0; the rest of the pad's configuration stays.
    return PadDo(pad, [&](sim::PchGpio& p) { p.SetInputLevel(pad, level != 0); });
}
