// The chipset's SMBus host controller (PCI 0:1F.4) and the devices on its bus.
//
// The controller answers 32 I/O ports at the base that its PCI function's
// register 0x20 holds. It does byte-data transactions only: host control with
// the start bit runs one at once against the addressed device's register
// file. Host status bits are write-one-to-clear; the in-use bit is a
// semaphore that the status read finding it clear sets. An address with no
// device answers with a device error.
//
// Devices: the regulator controller at 0x20, the board voltage controller at
// 0x10 and up to four DDR5 PMICs at 0x48-0x4B, each a 256-byte register file
// seeded with the values the board powers up with.
//
// Faults, as plain settings: the semaphore held by someone else (the in-use
// bit always reads set and is never released), a transaction that never
// completes, a bus error on every transaction.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

// Controller registers, offsets from the base.
constexpr uint16_t kSmbusStatus = 0x00;
constexpr uint8_t kSmbusStsIntr = 0x02;
constexpr uint8_t kSmbusStsDevErr = 0x04;
constexpr uint8_t kSmbusStsBusErr = 0x08;
constexpr uint8_t kSmbusStsFailed = 0x10;
constexpr uint8_t kSmbusStsInUse = 0x40;
constexpr uint16_t kSmbusControl = 0x02;
constexpr uint8_t kSmbusCtlProtocolMask = 0x1C;
constexpr uint8_t kSmbusCtlByteData = 0x08;
constexpr uint8_t kSmbusCtlStart = 0x40;
constexpr uint16_t kSmbusCommand = 0x03;
constexpr uint16_t kSmbusSlave = 0x04;
constexpr uint16_t kSmbusData0 = 0x05;
constexpr uint16_t kSmbusAux = 0x0D;
constexpr uint16_t kSmbusPortCount = 0x20;

// PCI location of the controller and its I/O base register.
constexpr uint32_t kSmbusPciDevice = 0x1F;
constexpr uint32_t kSmbusPciFunction = 4;
constexpr uint32_t kSmbusPciIoBase = 0x20;

// Device addresses (7-bit).
constexpr uint8_t kSmbusVrmAddress = 0x20;
constexpr uint8_t kSmbusBoardVoltageAddress = 0x10;
constexpr uint8_t kSmbusPmicAddress = 0x48;  // module 0; module i at 0x48 + i
constexpr uint8_t kSmbusPmicSlots = 4;

enum class SmbusFault : uint8_t {
    None,
    SemaphoreHeld,  // in-use reads set at every read
    NoCompletion,   // start does nothing: no status bit ever comes
    BusError,       // every transaction ends with a bus collision
};

// Fault names: "none", "semaphore-held", "no-completion", "bus-error".
bool ParseSmbusFaultName(const std::string& text, SmbusFault* fault, std::string* error);
const char* SmbusFaultName(SmbusFault fault);
extern const char kSmbusFaultNames[];

struct SmbusConfig {
    uint16_t io_base = 0xEFA0;  // 0: the firmware never programmed the base
    uint8_t pmic_mask = 0x03;   // bit i: a PMIC on module i
};

// One transaction the controller ran (or refused), as the bus saw it.
struct SmbusTransaction {
    uint8_t address;  // 7-bit
    uint8_t reg;
    bool read;
    uint8_t data;  // the byte read or written
    bool acked;    // a device answered
};

class SmbusHost : public PortDevice {
public:
    SmbusHost(Board& board, const SmbusConfig& config);

    uint32_t In(uint16_t port, uint32_t size) override;
    void Out(uint16_t port, uint32_t value, uint32_t size) override;

    uint16_t base() const { return base_; }
    // A device's register file, or null when nothing answers at the address.
    std::array<uint8_t, 256>* Device(uint8_t address);
    uint8_t Reg(uint8_t address, uint8_t reg) { return (*Device(address))[reg]; }
    void SetReg(uint8_t address, uint8_t reg, uint8_t value) { (*Device(address))[reg] = value; }
    // Adds the device with its power-up registers (a PMIC, the regulator or
    // the board voltage controller by address; anything else all zeros), or
    // removes it.
    void Connect(uint8_t address);
    void Disconnect(uint8_t address);
    // PMICs present: bit i for module i.
    void SetPmics(uint8_t mask);

    SmbusFault fault = SmbusFault::None;
    std::vector<SmbusTransaction> transactions;
    // Transactions that wrote to one address.
    std::vector<SmbusTransaction> WritesTo(uint8_t address) const;
    uint8_t status() const { return status_; }
    uint8_t aux() const { return aux_; }
    void set_aux(uint8_t value) { aux_ = value; }
    uint32_t status_reads = 0;

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    void Run();

    uint16_t base_;
    uint8_t status_ = 0, control_ = 0, command_ = 0, slave_ = 0, data0_ = 0, aux_ = 0;
    std::map<uint8_t, std::array<uint8_t, 256>> devices_;
};

// Puts the controller into PCI 0:1F.4 (installing the PCI model when the
// board has none), attaches its ports and the devices of the config.
SmbusHost* InstallSmbus(Board& board);
SmbusHost* InstallSmbus(Board& board, const SmbusConfig& config);
SmbusHost* FindSmbus(Board& board);

}  // namespace sim
