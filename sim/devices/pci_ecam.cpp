// PCI configuration space of bus 0 in the ECAM window.
#include "devices/pci_ecam.h"
#include "firmware/model_registry.h"

#include <cstring>
#include <memory>

namespace sim {

namespace {
constexpr uint32_t kFunctionSize = 0x1000;
}  // namespace

PciEcam::PciEcam(Board& board, const PciConfig& config) : board_(&board), config_(config) {
    // The 0xFF fill is what makes functions that are not present read all ones.
    board_->EnsureRegion(kEcamBase, kEcamBus0Size, "PCI ECAM bus 0", 0xFF, this);
    uint8_t* host = board_->Phys(Address(0, 0, 0, 0), kFunctionSize);
    // Clears the page so that host bridge registers not set below read 0 and not all ones.
    std::memset(host, 0, kFunctionSize);
    // Device id in the upper half, vendor in the lower: the defaults give 0x00018086.
    Write32(0, 0, 0x00, uint32_t(config_.host_bridge_device) << 16 | config_.host_bridge_vendor);
    Write32(0, 0, 0x08, 0x06000000);  // class: host bridge
    Write32(0, 0, 0x50, config_.graphics_control);
    Write32(0, 0, 0x54, config_.device_enable);
    SetIgdPresent(config_.igd_present, config_.igd_vendor);
}

uint32_t PciEcam::Read32(uint32_t device, uint32_t function, uint32_t offset) const {
    // Each device takes 0x8000 bytes, so register 0x08 of device 2 is at 0xC0010008.
    return board_->ReadPhys32(Address(0, device, function, offset));
}

void PciEcam::Write32(uint32_t device, uint32_t function, uint32_t offset, uint32_t value) {
    board_->WritePhys32(Address(0, device, function, offset), value);
}

// Rewrites the function's whole page, so earlier writes to it are lost even if it was already
// present. The host bridge's device enable register is not touched; a caller that wants the two to
// agree must update it, as Processor does.
void PciEcam::SetIgdPresent(bool present, uint16_t vendor) {
    config_.igd_present = present;
    config_.igd_vendor = vendor;
    uint8_t* igd = board_->Phys(Address(0, 2, 0, 0), kFunctionSize);
    // An absent function has to read all ones, a present one starts from zeroes.
    std::memset(igd, present ? 0 : 0xFF, kFunctionSize);
    if (!present) return;
    Write32(2, 0, 0x00, uint32_t(config_.igd_device) << 16 | vendor);
    Write32(2, 0, 0x08, 0x03000000);  // class: display controller
}

// The whole configuration space of bus 0, as the functions hold it.
void PciEcam::SaveState(StateWriter& out) const {
    // These two are the configuration fields that can change after construction, so they go along
    // with the raw space.
    out.Bool(config_.igd_present);
    out.U16(config_.igd_vendor);
    out.Raw(board_->Phys(kEcamBase, kEcamBus0Size), kEcamBus0Size);
}

bool PciEcam::LoadState(StateReader& in) {
    config_.igd_present = in.Bool();
    config_.igd_vendor = in.U16();
    // Copied straight into the window; going through SetIgdPresent would wipe the graphics page.
    in.Raw(board_->Phys(kEcamBase, kEcamBus0Size), kEcamBus0Size);
    return in.Done();
}

PciEcam* FindPciEcam(Board& board) { return board.Find<PciEcam>(); }

PciEcam* InstallPciEcam(Board& board) {
    // An existing window keeps its contents; the defaults apply only to a board without one.
    if (PciEcam* existing = FindPciEcam(board)) return existing;
    return InstallPciEcam(board, PciConfig());
}

PciEcam* InstallPciEcam(Board& board, const PciConfig& config) {
    return ConfigureModel<PciEcam>(board, AttachNothing, board, config);
}

}  // namespace sim
