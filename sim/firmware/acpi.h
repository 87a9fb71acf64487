// The board firmware's ACPI tables in simulated memory, the PM1 event
// registers, a firmware-side owner of the global lock and the operating
// system's firmware-table service over the same tables.
//
// Memory:
//   BIOS area 0xE0000-0xFFFFF   the RSDP ("RSD PTR ", revision 0, 20 bytes) at
//                               a configurable offset, any byte alignment
//   tables_base + 0x0000        RSDT (fillers, then the FADT, then extras)
//               + 0x1000        FADT: FIRMWARE_CTRL, DSDT, SMI_CMD, PM1a block
//               + 0x1400        FACS (64-byte aligned) with the global lock
//               + 0x2000        DSDT: named DWord objects, Name(RAMB, 0x...)
//                               encoded as 08 'R' 'A' 'M' 'B' 0C dword
//               + 0x8000        filler and extra tables, 64 bytes apart
// Ports (P = the PM1a event block):
//   P, P+1      PM1 status; bit 5 global-lock status, write 1 to clear
//   P+2, P+3    PM1 enable; bit 5 global-lock enable (bit 21 of the dword at P)
//   P+0x30..33  SMI enable; bit 7 the firmware's lock-release bit, which the
//               firmware consumes at once (it reads back 0)
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

// The SMI enable register's offset from the PM1a event block (4 bytes).
constexpr uint16_t kAcpiSmiEnableOffset = 0x30;

struct DsdtDword {
    std::string name;  // four characters
    uint32_t value;
};

struct AcpiConfig {
    // Offset of the RSDP inside the BIOS area (0 .. 0x20000 - 20).
    uint32_t rsdp_offset = 0x10040;
    bool rsdp_present = true;
    uint64_t tables_base = 0x7FEE0000;
    uint16_t smi_cmd_port = 0xB2;
    uint16_t pm1a_port = 0x1800;
    // The mailbox buffer that "RAMB" names (0x10000 bytes of memory).
    uint32_t mailbox_address = 0x7FF00000;
    bool ramb = true;
    // Further named DWord objects of the DSDT, after RAMB.
    std::vector<DsdtDword> dsdt_objects;
    // The DSDT header's OEM table id (8 characters, blank-padded); the other
    // tables carry "VXBOARD ".
    std::string dsdt_oem_table_id = "VXBOARD ";
    // RSDT entries ahead of the FADT: 36-byte tables signed "FILL"; so with 300
    // of them the FADT is entry 300.
    uint32_t fillers_before_fadt = 0;
    // Tables listed after the FADT, by signature (36 bytes each).
    std::vector<std::string> extra_tables = {"APIC", "HPET"};
    // When false the FADT is signed "FADT" instead of "FACP", so that only
    // its DSDT pointer identifies it.
    bool fadt_signed = true;
    // When nonzero, the RSDT's length field claims this many entries
    // (whatever is listed).
    uint32_t rsdt_claimed_entries = 0;
    // The operating system has enabled the global-lock event (PM1 enable bit 5).
    bool global_lock_enabled = true;
    uint32_t lock_word = 0;
    // GetSystemFirmwareTable through kernel32 (board.firmware_table_service).
    bool firmware_table_service = true;
};

// The tables as installed, where they are, and the firmware's side of the
// global lock.
class AcpiModel : public PortDevice {
public:
    AcpiModel(Board& board, const AcpiConfig& config);
    // The PM1 block, the SMI enable register, the SMI command port and the
    // clock hook of this configuration, filed under the model: InstallAcpi's
    // attach step.
    void Attach(Board& board);

    const AcpiConfig& config() const { return config_; }
    uint64_t rsdp_address() const { return 0xE0000 + config_.rsdp_offset; }
    uint64_t rsdt_address() const { return config_.tables_base; }
    uint64_t fadt_address() const { return config_.tables_base + 0x1000; }
    uint64_t facs_address() const { return config_.tables_base + 0x1400; }
    uint64_t dsdt_address() const { return config_.tables_base + 0x2000; }
    uint64_t mailbox_address() const { return config_.mailbox_address; }
    uint16_t pm1a_port() const { return config_.pm1a_port; }
    uint16_t smi_cmd_port() const { return config_.smi_cmd_port; }
    // Address of the table listed as RSDT entry k.
    uint64_t rsdt_entry(uint32_t k) const;
    uint32_t rsdt_entries() const { return uint32_t(entries_.size()); }
    // Physical address of the table with this signature (RSDT tables, the
    // DSDT and the FACS), or 0.
    uint64_t TableAddress(uint32_t signature) const;

    // ---- DSDT named objects (rebuilds the DSDT; its length and checksum follow) ----
    void SetDsdtDword(const std::string& name, uint32_t value);
    void RemoveDsdtDword(const std::string& name);
    std::vector<DsdtDword> dsdt_objects() const { return objects_; }

    // ---- global lock ----
    uint32_t lock_word() const;
    void set_lock_word(uint32_t value);
    // The firmware takes the lock now (owned) and gives it up after the
    // operating system side has slept `sleeps` times; UINT32_MAX holds it for
    // good. When it gives it up with the pending bit set, it raises the
    // global-lock status bit to tell the waiter.
    void HoldLock(uint32_t sleeps);
    // The firmware wants the lock the OS side owns: it sets the pending bit
    // and takes the lock (for hold_after_release sleeps) when the release
    // signal arrives.
    void WantLock(uint32_t hold_after_release);
    bool firmware_owns_lock() const { return firmware_owns_; }
    // The lock word as seen at each sleep of the OS side while the firmware
    // held the lock.
    std::vector<uint32_t> lock_seen;
    uint64_t firmware_releases = 0;  // times the firmware gave the lock up
    uint64_t release_signals = 0;    // lock-release bits written to SMI enable

    // ---- PM1 and SMI enable registers ----
    uint16_t pm1_status = 0;
    uint16_t pm1_enable = 0;
    uint32_t smi_enable = 0;

    // ---- firmware-table service ----
    void SetFirmwareTableService(bool on);
    uint64_t service_calls = 0;
    // Copies a table as the operating system's service does: answers its
    // length, copies only when size holds it; 0 for an unknown table.
    uint32_t ServeTable(uint32_t provider, uint32_t signature, void* buffer, uint32_t size);

    // Called by the board after each sleep of the OS side.
    void OnSleep(uint32_t now);
    // The PM1 block and SMI enable.
    uint32_t PortIn(uint16_t port, uint32_t size);
    void PortOut(uint16_t port, uint32_t value, uint32_t size);
    uint32_t In(uint16_t port, uint32_t size) override { return PortIn(port, size); }
    void Out(uint16_t port, uint32_t value, uint32_t size) override { PortOut(port, value, size); }

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    void WriteTables();
    void WriteDsdt();
    void FirmwareRelease();

    Board* board_;  // a pointer, so that installing again can assign a model
    AcpiConfig config_;
    std::vector<uint64_t> entries_;
    std::vector<DsdtDword> objects_;
    bool firmware_owns_ = false;
    uint32_t hold_sleeps_left_ = 0;
    bool firmware_waiting_ = false;
    uint32_t hold_after_release_ = 0;
};

// Installs the tables, the PM1 registers and the SMI command port on the board
// (installing again: model_registry.h).
AcpiModel* InstallAcpi(Board& board);
AcpiModel* InstallAcpi(Board& board, const AcpiConfig& config);
AcpiModel* FindAcpi(Board& board);

// The firmware-table service of the current board, with kernel32's calling
// convention (what board.firmware_table_service points at).
uint32_t OS_WINAPI SimFirmwareTableService(uint32_t provider, uint32_t table_id, void* buffer, uint32_t size);

}  // namespace sim
