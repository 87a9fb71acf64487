// Chipset GPIO pads in the sideband window.
#include "devices/pch_gpio.h"

#include <memory>

#include "firmware/model_registry.h"

namespace sim {

namespace {

// A run of consecutive pads: the community port that holds it, the offset of its first pad in that
// community's region, and its number of pads.
struct PadGroup {
    uint8_t port;
    uint16_t pad_base;
    uint8_t pads;
};
// The chipset's GPIO groups, by index.
constexpr PadGroup kPadGroups[] = {
    {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27}, {0x6E, 0xC70, 8},
    {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24}, {0x6C, 0x700, 17}, {0x6B, 0x700, 9},
    {0x6B, 0x790, 16}, {0x6B, 0x890, 24}, {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23},
    {0x6A, 0x8F0, 15}, {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
};
// Must list each port used in kPadGroups, since the pads' DW0 lives in the regions made from this
// list.
constexpr uint8_t kCommunityPorts[] = {0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E};
constexpr uint32_t kPadSize = 16;

}  // namespace

// Creates the regions first, then writes the reset value through SetDw0, which needs them in
// place.
PchGpio::PchGpio(Board& board, const PchGpioConfig& config) : board_(&board) {
    for (uint8_t port : kCommunityPorts)
        board_->EnsureRegion(kSidebandBase | uint64_t(port) << 16, kCommunitySize, "PCH GPIO community", 0, this);
    for (uint32_t group = 0; group < sizeof kPadGroups / sizeof kPadGroups[0]; ++group)
        for (uint32_t pad = 0; pad < kPadGroups[group].pads; ++pad) SetDw0(group << 16 | pad, config.reset_dw0);
}

uint64_t PchGpio::Dw0Address(uint32_t pad) {
    uint32_t group = (pad >> 16) & 0xFF, number = pad & 0xFF;
    // The pad number is checked against its own group's size, so the gaps between groups cannot be
    // addressed.
    if (group >= sizeof kPadGroups / sizeof kPadGroups[0] || number >= kPadGroups[group].pads) return 0;
    // Pad 0x00010003 is group 1, port 0x6E, base 0x890: 0x890 + 3 * 16 = 0x8C0, so the address is
    // 0xE06E08C0.
    return kSidebandBase | uint64_t(kPadGroups[group].port) << 16 | (kPadGroups[group].pad_base + number * kPadSize);
}

uint32_t PchGpio::Dw0(uint32_t pad) const {
    uint64_t address = Dw0Address(pad);
    return address ? board_->ReadPhys32(address) : 0xFFFFFFFFu;
}

void PchGpio::SetDw0(uint32_t pad, uint32_t value) {
    if (uint64_t address = Dw0Address(pad)) board_->WritePhys32(address, value);
}

void PchGpio::SetInputLevel(uint32_t pad, bool high) {
    // For a pad the chipset lacks, Dw0 gives all ones here, and SetDw0 then drops the result.
    uint32_t dw0 = Dw0(pad);
    SetDw0(pad, high ? dw0 | kRxState : dw0 & ~kRxState);
}

// DW0 of every pad, group by group.
void PchGpio::SaveState(StateWriter& out) const {
    for (uint32_t group = 0; group < sizeof kPadGroups / sizeof kPadGroups[0]; ++group)
        for (uint32_t pad = 0; pad < kPadGroups[group].pads; ++pad) out.U32(Dw0(group << 16 | pad));
}

bool PchGpio::LoadState(StateReader& in) {
    // Values carry no pad number, so the walk must match SaveState exactly, and a change to
    // kPadGroups changes the format. The pads are already overwritten when the result is known.
    for (uint32_t group = 0; group < sizeof kPadGroups / sizeof kPadGroups[0]; ++group)
        for (uint32_t pad = 0; pad < kPadGroups[group].pads; ++pad) SetDw0(group << 16 | pad, in.U32());
    return in.Done();
}

PchGpio* FindPchGpio(Board& board) { return board.Find<PchGpio>(); }

PchGpio* InstallPchGpio(Board& board) {
    // Pads already installed are returned as they are, not reset; the overload with a
    // configuration goes through ConfigureModel instead.
    if (PchGpio* existing = FindPchGpio(board)) return existing;
    return InstallPchGpio(board, PchGpioConfig());
}

PchGpio* InstallPchGpio(Board& board, const PchGpioConfig& config) {
    // Nothing needs attaching because the pads live entirely in memory regions.
    return ConfigureModel<PchGpio>(board, AttachNothing, board, config);
}

}  // namespace sim
