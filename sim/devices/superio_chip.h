// The board's Super I/O chip as seen on the I/O bus.
//
// Configuration (ports 0x2E index, 0x2F data): the chip ignores both ports
// until it sees the key 0x87 written twice in a row to the index port; in
// configuration mode the index port selects a register and the data port
// reads or writes it, and 0xAA written to the index port leaves the mode.
// Registers 0x00-0x2F are global (0x07 selects the logical device, 0x20/0x21
// the chip id); from 0x30 up every logical device 0x00-0xFF has a register
// file of its own.
//
// GPIO: ten groups of eight pins, pin = group * 10 + bit. A group's data
// register reads, bit by bit, the level a test set for an input pin
// (direction bit 1) and the driven latch for an output pin; writes go to the
// latch.
//
// Hardware monitor (ports 0x295 index, 0x296 data): sixteen banks of 256
// registers; register 0x4E, the same in every bank, selects the bank with its
// low four bits. Not gated by configuration mode.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

struct SuperIoConfig {
    uint16_t chip_id = 0xB721;       // global registers 0x20 (high) and 0x21 (low)
    uint8_t hwm_bank_select = 0x80;  // register 0x4E after reset
};

class SuperIoChip : public PortDevice {
public:
    static constexpr uint16_t kIndexPort = 0x2E;
    static constexpr uint16_t kDataPort = 0x2F;
    static constexpr uint16_t kHwmIndexPort = 0x295;
    static constexpr uint16_t kHwmDataPort = 0x296;
    static constexpr uint8_t kHwmBankSelect = 0x4E;

    explicit SuperIoChip(const SuperIoConfig& config);

    uint32_t In(uint16_t port, uint32_t size) override;
    void Out(uint16_t port, uint32_t value, uint32_t size) override;

    // ---- configuration state ----
    bool in_config_mode() const { return config_mode_; }
    uint8_t selected_device() const { return global_[kDeviceSelect]; }
    // Times the chip entered and left configuration mode; port accesses it
    // ignored because it was not in configuration mode.
    uint32_t config_entries = 0, config_exits = 0, ignored_accesses = 0;

    // ---- configuration registers (no log, no mode) ----
    // What is stored: a global register for reg < 0x30, else the device's.
    uint8_t Register(uint8_t device, uint8_t reg) const;
    void SetRegister(uint8_t device, uint8_t reg, uint8_t value);
    // What a read through the data port answers (GPIO data registers follow
    // the pins).
    uint8_t ReadRegister(uint8_t device, uint8_t reg) const;
    // Configuration writes through the data port, in order.
    struct ConfigWrite {
        uint8_t device, reg, value;
    };
    std::vector<ConfigWrite> config_writes;

    // ---- GPIO pins ----
    // The level on an input pin (what its data bit reads while an input).
    void SetInputLevel(uint8_t pin, bool high);
    bool IsOutput(uint8_t pin) const;
    // A GPIO: its pin-mode bit in device 0x0F is clear and its group is
    // activated in register 0x30 of its device.
    bool IsGpio(uint8_t pin) const;
    // Output: the driven latch; input: the level set for it.
    bool PinLevel(uint8_t pin) const;

    // ---- hardware monitor (no log) ----
    uint8_t bank_select() const { return bank_select_; }
    uint8_t HwmRegister(uint8_t bank, uint8_t reg) const;
    void SetHwmRegister(uint8_t bank, uint8_t reg, uint8_t value);
    // Writes through the data port 0x296, in order (bank = the bank selected
    // at the time; a write of 0x4E is listed too).
    struct HwmWriteRecord {
        uint8_t bank, reg, value;
    };
    std::vector<HwmWriteRecord> hwm_writes;

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    static constexpr uint8_t kDeviceSelect = 0x07;
    static constexpr uint8_t kFirstDeviceRegister = 0x30;
    struct GpioGroup {
        uint8_t mode_register;  // in device 0x0F
        uint8_t device;
        uint8_t activation;
        uint8_t direction;
        uint8_t data;
    };
    static const GpioGroup kGpioGroups[10];
    static const GpioGroup* GroupOf(uint8_t pin, uint8_t* bit);
    const GpioGroup* GroupWithData(uint8_t device, uint8_t reg) const;

    bool config_mode_ = false;
    uint8_t keys_ = 0;  // consecutive enter keys seen outside configuration mode
    uint8_t index_ = 0;
    std::array<uint8_t, kFirstDeviceRegister> global_{};
    std::vector<std::array<uint8_t, 256>> devices_;  // 256 logical devices
    std::array<uint8_t, 10> input_levels_{};         // per group
    uint8_t hwm_index_ = 0;
    uint8_t bank_select_ = 0;
    std::vector<std::array<uint8_t, 256>> banks_;  // 16 banks
};

// The board's chip, attached at 0x2E-0x2F and 0x295-0x296 (the one already
// there when installed again).
SuperIoChip* InstallSuperIo(Board& board);
SuperIoChip* InstallSuperIo(Board& board, const SuperIoConfig& config);
SuperIoChip* FindSuperIo(Board& board);

}  // namespace sim
