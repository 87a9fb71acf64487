// The Super I/O chip: configuration-mode state machine, register files, GPIO
// groups and the banked hardware monitor.
#include "devices/superio_chip.h"

#include <memory>

#include "firmware/model_registry.h"

namespace sim {

namespace {
// Emulates a Super I/O chip behind two index and data port pairs. The first pair reaches the
// configuration registers and works only in configuration mode, which two enter keys in a row open
// and the exit key closes. The second pair reaches the banked hardware monitor in either mode.
// GPIO state has no storage of its own apart from the external input levels: the pin queries
// derive it from the register files through the kGpioGroups table. Data writes through the ports
// are logged, while the direct setters leave no record.
constexpr uint8_t kEnterKey = 0x87;
constexpr uint8_t kExitKey = 0xAA;
constexpr uint8_t kModeDevice = 0x0F;
constexpr uint8_t kActivate = 0x30;
constexpr uint8_t kChipIdHigh = 0x20;
constexpr uint8_t kChipIdLow = 0x21;
constexpr uint8_t kBankMask = 0x0F;
}  // namespace

// mode register in 0x0F, device, activation bit, direction, data
const SuperIoChip::GpioGroup SuperIoChip::kGpioGroups[10] = {
    {0xE9, 0x08, 0x02, 0xE0, 0xE1}, {0xE0, 0x08, 0x80, 0xF0, 0xF1}, {0xE1, 0x09, 0x01, 0xE0, 0xE1},
    {0xE2, 0x09, 0x02, 0xE4, 0xE5}, {0xE3, 0x09, 0x04, 0xF0, 0xF1}, {0xE4, 0x09, 0x08, 0xF4, 0xF5},
    {0xE5, 0x07, 0x01, 0xF4, 0xF5}, {0xE6, 0x07, 0x02, 0xE0, 0xE1}, {0xE7, 0x07, 0x04, 0xE4, 0xE5},
    {0xEA, 0x07, 0x08, 0xE8, 0xE9},
};

// There is a file for each possible device byte and a bank for each value that kBankMask lets
// through, so neither index can run past its vector.
SuperIoChip::SuperIoChip(const SuperIoConfig& config) : devices_(256), banks_(16) {
    for (auto& file : devices_) file.fill(0);
    for (auto& bank : banks_) bank.fill(0);
    global_[kChipIdHigh] = uint8_t(config.chip_id >> 8);
    global_[kChipIdLow] = uint8_t(config.chip_id);
    bank_select_ = config.hwm_bank_select;
    // After reset every GPIO pin is an input in its alternate function.
    for (const GpioGroup& g : kGpioGroups) {
        devices_[kModeDevice][g.mode_register] = 0xFF;
        devices_[g.device][g.direction] = 0xFF;
    }
}

// Pin numbers are read in decimal: the tens digit picks the group and the last digit the bit. Pin
// 47 is group 4 with mask 0x80, while 48 and 100 are refused with null and leave *bit unset.
const SuperIoChip::GpioGroup* SuperIoChip::GroupOf(uint8_t pin, uint8_t* bit) {
    if (pin % 10 > 7 || pin / 10 > 9) return nullptr;
    *bit = uint8_t(1u << (pin % 10));
    return &kGpioGroups[pin / 10];
}

// Both device and register must match, because groups reuse register numbers: 0xE1 is the data
// register of one group in each of devices 0x08, 0x09 and 0x07.
const SuperIoChip::GpioGroup* SuperIoChip::GroupWithData(uint8_t device, uint8_t reg) const {
    for (const GpioGroup& g : kGpioGroups)
        if (g.device == device && g.data == reg) return &g;
    return nullptr;
}

uint8_t SuperIoChip::Register(uint8_t device, uint8_t reg) const {
    // Registers below kFirstDeviceRegister are shared by the whole chip, so the device number does
    // not matter for them.
    return reg < kFirstDeviceRegister ? global_[reg] : devices_[device][reg];
}

void SuperIoChip::SetRegister(uint8_t device, uint8_t reg, uint8_t value) {
    if (reg < kFirstDeviceRegister)
        global_[reg] = value;
    else
        devices_[device][reg] = value;
}

uint8_t SuperIoChip::ReadRegister(uint8_t device, uint8_t reg) const {
    uint8_t stored = Register(device, reg);
    const GpioGroup* g = reg < kFirstDeviceRegister ? nullptr : GroupWithData(device, reg);
    if (!g) return stored;
    uint8_t inputs = devices_[g->device][g->direction];
    // Input bits come from the external levels and output bits from the stored byte. With 0xF0
    // stored, direction 0x0F and levels 0x05, the read gives 0xF5. The group's position in the
    // table also indexes input_levels_.
    return uint8_t((stored & ~inputs) | (input_levels_[size_t(g - kGpioGroups)] & inputs));
}

void SuperIoChip::SetInputLevel(uint8_t pin, bool high) {
    uint8_t bit = 0;
    const GpioGroup* g = GroupOf(pin, &bit);
    if (!g) return;
    uint8_t& levels = input_levels_[size_t(g - kGpioGroups)];
    // The level is remembered even while the pin is an output, and shows once its direction bit is
    // set again.
    levels = uint8_t(high ? levels | bit : levels & ~bit);
}

bool SuperIoChip::IsOutput(uint8_t pin) const {
    uint8_t bit = 0;
    const GpioGroup* g = GroupOf(pin, &bit);
    // A clear direction bit means output. An invalid pin number counts as neither output nor GPIO.
    return g && !(devices_[g->device][g->direction] & bit);
}

bool SuperIoChip::IsGpio(uint8_t pin) const {
    uint8_t bit = 0;
    const GpioGroup* g = GroupOf(pin, &bit);
    // A pin acts as GPIO only when its mode bit is clear and its group's activation bit is set in
    // the owning device's register 0x30.
    return g && !(devices_[kModeDevice][g->mode_register] & bit) && (devices_[g->device][kActivate] & g->activation);
}

bool SuperIoChip::PinLevel(uint8_t pin) const {
    uint8_t bit = 0;
    const GpioGroup* g = GroupOf(pin, &bit);
    // Going through ReadRegister gives the driven value for an output and the external level for
    // an input.
    return g && (ReadRegister(g->device, g->data) & bit);
}

uint8_t SuperIoChip::HwmRegister(uint8_t bank, uint8_t reg) const {
    // The bank select register appears in every bank, so software can always switch away from the
    // current one. Elsewhere only the low four bits of the bank count: 0x12 reaches bank 2.
    return reg == kHwmBankSelect ? bank_select_ : banks_[bank & kBankMask][reg];
}

void SuperIoChip::SetHwmRegister(uint8_t bank, uint8_t reg, uint8_t value) {
    if (reg == kHwmBankSelect)
        bank_select_ = value;
    else
        banks_[bank & kBankMask][reg] = value;
}

uint32_t SuperIoChip::In(uint16_t port, uint32_t) {
    switch (port) {
    case kIndexPort:
        // Outside configuration mode the pair reads 0xFF, and the attempt is counted.
        if (config_mode_) return index_;
        ++ignored_accesses;
        return 0xFF;
    case kDataPort:
        if (config_mode_) return ReadRegister(selected_device(), index_);
        ++ignored_accesses;
        return 0xFF;
    case kHwmIndexPort: return hwm_index_;
    case kHwmDataPort: return HwmRegister(bank_select_, hwm_index_);
    default: return 0xFF;
    }
}

void SuperIoChip::Out(uint16_t port, uint32_t value, uint32_t) {
    uint8_t byte = uint8_t(value);
    switch (port) {
    case kIndexPort:
        if (!config_mode_) {
            // Any other byte restarts the count, so 0x87, 0x55, 0x87 does not open configuration
            // mode.
            keys_ = byte == kEnterKey ? uint8_t(keys_ + 1) : 0;
            if (keys_ == 2) {
                config_mode_ = true;
                keys_ = 0;
                ++config_entries;
            } else if (byte != kEnterKey) {
                ++ignored_accesses;
            }
            return;
        }
        // Checked before the byte is taken as an index, so register 0xAA cannot be selected
        // through the port. The old index survives the exit.
        if (byte == kExitKey) {
            config_mode_ = false;
            ++config_exits;
            return;
        }
        index_ = byte;
        return;
    case kDataPort:
        if (!config_mode_) {
            ++ignored_accesses;
            return;
        }
        config_writes.push_back({selected_device(), index_, byte});
        SetRegister(selected_device(), index_, byte);
        return;
    case kHwmIndexPort: hwm_index_ = byte; return;
    case kHwmDataPort:
        // Logged before the write takes effect, so a write that switches from bank 0 to bank 2 is
        // recorded under bank 0.
        hwm_writes.push_back({uint8_t(bank_select_ & kBankMask), hwm_index_, byte});
        SetHwmRegister(bank_select_, hwm_index_, byte);
        return;
    default: return;
    }
}

// Fields are written without tags or counts, so LoadState depends on this exact order and on the
// sizes fixed by the constructor. Logs and access counters are left out.
void SuperIoChip::SaveState(StateWriter& out) const {
    out.Bool(config_mode_);
    out.U8(keys_);
    out.U8(index_);
    out.Raw(global_.data(), global_.size());
    for (const auto& file : devices_) out.Raw(file.data(), file.size());
    out.Raw(input_levels_.data(), input_levels_.size());
    out.U8(hwm_index_);
    out.U8(bank_select_);
    for (const auto& bank : banks_) out.Raw(bank.data(), bank.size());
}

bool SuperIoChip::LoadState(StateReader& in) {
    config_mode_ = in.Bool();
    keys_ = in.U8();
    index_ = in.U8();
    in.Raw(global_.data(), global_.size());
    for (auto& file : devices_) in.Raw(file.data(), file.size());
    in.Raw(input_levels_.data(), input_levels_.size());
    hwm_index_ = in.U8();
    bank_select_ = in.U8();
    for (auto& bank : banks_) in.Raw(bank.data(), bank.size());
    return in.Done();
}

SuperIoChip* FindSuperIo(Board& board) { return board.Find<SuperIoChip>(); }

SuperIoChip* InstallSuperIo(Board& board) {
    // An existing chip is returned as it stands, with its registers and mode kept.
    if (SuperIoChip* existing = board.Find<SuperIoChip>()) return existing;
    return InstallSuperIo(board, SuperIoConfig());
}

SuperIoChip* InstallSuperIo(Board& board, const SuperIoConfig& config) {
    return ConfigureModel<SuperIoChip>(
        board,
        [&board](SuperIoChip* chip) {
            // The two port pairs are attached separately, both to the same chip object, and In and
            // Out tell them apart by port number.
            board.AttachPorts(SuperIoChip::kIndexPort, 2, chip, chip);
            board.AttachPorts(SuperIoChip::kHwmIndexPort, 2, chip, chip);
        },
        config);
}

}  // namespace sim
