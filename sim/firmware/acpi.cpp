// The board firmware's ACPI tables, PM1 registers and global-lock owner.
#include "firmware/acpi.h"
#include "firmware/model_registry.h"

#include <cstring>
#include <memory>

#include "sim/le_bytes.h"

namespace sim {

namespace {

// Lays out the ACPI tables in simulated memory, answers the PM1 and SMI enable ports and plays the
// firmware's side of the global lock. The constructor fills the object list before WriteTables,
// which places every table at a fixed offset and ends with WriteDsdt; later changes to a named
// object rebuild only the DSDT. The lock word lives in the FACS bytes, not in a member, so the
// operating system side and the model work on the same copy. Sleeps count down a firmware hold
// through OnSleep, and a release signal written through PortOut lets a waiting firmware take the
// lock.
constexpr uint64_t kBiosArea = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
constexpr uint32_t kRsdpSize = 20;
constexpr uint32_t kTablesSize = 0x20000;
// The offsets bound each table: the RSDT must end before 0x1000, and the DSDT has 0x8000 - 0x2000
// = 0x6000 bytes before the small tables start.
constexpr uint32_t kFadtOffset = 0x1000, kFacsOffset = 0x1400, kDsdtOffset = 0x2000, kSmallOffset = 0x8000;
constexpr uint32_t kDsdtSpace = kSmallOffset - kDsdtOffset;
constexpr uint32_t kSmallTableStride = 64;
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kFadtSize = 276;
constexpr uint32_t kFacsSize = 64;

constexpr uint32_t kProviderAcpi = 0x41435049;
constexpr uint8_t kGlobalLockBit = 0x20;
constexpr uint32_t kLockRelease = 0x80;

// Packs the characters with the first in the lowest byte, so the result equals a 32-bit read of a
// table's first four bytes: "FACS" gives 0x53434146. Short names are padded with blanks.
uint32_t Signature(const std::string& s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(i < s.size() ? s[i] : ' ')) << (8 * i);
    return v;
}

// Returns the value that brings the byte sum to 0 modulo 256: a sum of 0xF0 gives 0x10. The
// checksum field inside the range must be 0 while this runs.
uint8_t Checksum(const uint8_t* p, uint32_t n) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum = uint8_t(sum + p[i]);
    return uint8_t(-sum);
}

// A table header; the checksum byte is filled by Seal once the body is in place.
void Header(uint8_t* p, const std::string& signature, uint32_t length, uint8_t revision,
            const std::string& oem_table_id = "VXBOARD ") {
    std::memset(p, 0, kHeaderSize);
    std::memcpy(p, signature.data(), 4);
    Put32(p + 4, length);
    p[8] = revision;
    std::memcpy(p + 10, "VEXA  ", 6);
    for (size_t i = 0; i < 8; ++i) p[16 + i] = uint8_t(i < oem_table_id.size() ? oem_table_id[i] : ' ');
    Put32(p + 24, 1);
    std::memcpy(p + 28, "VXSM", 4);
    Put32(p + 32, 1);
}

// Must run after the last change to the table. The old checksum is zeroed first, as it would
// otherwise be counted into the new one.
void Seal(uint8_t* p, uint32_t length) {
    p[9] = 0;
    p[9] = Checksum(p, length);
}

}  // namespace

AcpiModel::AcpiModel(Board& board, const AcpiConfig& config) : board_(&board), config_(config) {
    objects_.clear();
    if (config_.ramb) objects_.push_back({"RAMB", config_.mailbox_address});
    for (const DsdtDword& o : config_.dsdt_objects) objects_.push_back(o);
    pm1_enable = config_.global_lock_enabled ? kGlobalLockBit : 0;
    smi_enable = 0x3;
    WriteTables();
}

uint64_t AcpiModel::rsdt_entry(uint32_t k) const { return k < entries_.size() ? entries_[k] : 0; }

void AcpiModel::WriteTables() {
    // BIOS area with the RSDP.
    Region& bios = board_->EnsureRegion(kBiosArea, kBiosAreaSize, "BIOS area", 0, this);
    Region& tables = board_->EnsureRegion(config_.tables_base, kTablesSize, "ACPI tables", 0, this);
    uint8_t* base = tables.bytes.data();
    // The last offset accepted is 0x20000 - 20 = 0x1FFEC, where the RSDP ends exactly at the end
    // of the area; beyond that none is written.
    if (config_.rsdp_present && config_.rsdp_offset <= kBiosAreaSize - kRsdpSize) {
        uint8_t* rsdp = bios.bytes.data() + config_.rsdp_offset;
        std::memcpy(rsdp, "RSD PTR ", 8);
        std::memcpy(rsdp + 9, "VEXA  ", 6);
        rsdp[15] = 0;  // revision 0: the 20-byte form, RSDT only
        Put32(rsdp + 16, uint32_t(rsdt_address()));
        rsdp[8] = Checksum(rsdp, kRsdpSize);
    }

    // Small tables: the fillers ahead of the FADT, then the extras.
    entries_.clear();
    uint32_t small = 0;
    // Places a header-only table in the next 64-byte slot and lists it; the third one lands at
    // 0x8000 + 2 * 64 = 0x8080. The region has room for 0x18000 / 64 = 1536 of them.
    auto small_table = [&](const std::string& signature) {
        uint32_t offset = kSmallOffset + small++ * kSmallTableStride;
        if (offset + kSmallTableStride > kTablesSize) return;  // out of room: not listed
        Header(base + offset, signature, kHeaderSize, 1);
        Seal(base + offset, kHeaderSize);
        entries_.push_back(config_.tables_base + offset);
    };
    for (uint32_t i = 0; i < config_.fillers_before_fadt; ++i) small_table("FILL");
    // The FADT's address is fixed, so it can be listed before its body is written. Its place in
    // this order decides its RSDT index.
    entries_.push_back(fadt_address());
    for (const std::string& s : config_.extra_tables) small_table(s);

    // RSDT.
    uint32_t listed = uint32_t(entries_.size());
    // At most (0x1000 - 36) / 4 = 1015 entries are written, since one more would run into the
    // FADT. entries_ itself keeps the full list.
    if (kHeaderSize + 4 * listed > kFadtOffset) listed = (kFadtOffset - kHeaderSize) / 4;
    uint32_t claimed = config_.rsdt_claimed_entries ? config_.rsdt_claimed_entries : listed;
    uint32_t rsdt_length = kHeaderSize + 4 * claimed;
    Header(base, "RSDT", rsdt_length, 1);
    for (uint32_t k = 0; k < listed; ++k) Put32(base + kHeaderSize + 4 * k, uint32_t(entries_[k]));
    // The sum spans the entries really written, not the claimed length: with 3 listed and 500
    // claimed, the length field says 2036 while 48 bytes are summed.
    Seal(base, kHeaderSize + 4 * listed);

    // FADT.
    uint8_t* fadt = base + kFadtOffset;
    // TableAddress compares the signature in memory, so with fadt_signed off a lookup of "FACP"
    // finds nothing.
    Header(fadt, config_.fadt_signed ? "FACP" : "FADT", kFadtSize, 6);
    Put32(fadt + 36, uint32_t(facs_address()));
    Put32(fadt + 40, uint32_t(dsdt_address()));
    fadt[45] = 1;         // desktop
    Put16(fadt + 46, 9);  // SCI interrupt
    Put32(fadt + 48, config_.smi_cmd_port);
    fadt[52] = 0xA0;  // ACPI enable / disable values
    fadt[53] = 0xA1;
    Put32(fadt + 56, config_.pm1a_port);
    Put32(fadt + 64, config_.pm1a_port + 4u);  // PM1a control
    Put32(fadt + 76, config_.pm1a_port + 8u);  // PM timer
    fadt[88] = 4;                              // PM1 event block length
    fadt[89] = 2;                              // PM1 control block length
    fadt[91] = 4;                              // PM timer length
    Seal(fadt, kFadtSize);

    // FACS (no checksum).
    uint8_t* facs = base + kFacsOffset;
    std::memset(facs, 0, kFacsSize);
    std::memcpy(facs, "FACS", 4);
    Put32(facs + 4, kFacsSize);
    Put32(facs + 8, 0x5A17B0A7);  // hardware signature
    // Offset 16 must agree with lock_word and set_lock_word, which address the same field.
    Put32(facs + 16, config_.lock_word);
    facs[32] = 2;

    WriteDsdt();
}

// Encodes each object in 10 bytes, so RAMB = 0x7FF00000 becomes 08 52 41 4D 42 0C 00 00 F0 7F,
// then rewrites the whole table with its new length and checksum.
void AcpiModel::WriteDsdt() {
    std::vector<uint8_t> body;
    for (const DsdtDword& o : objects_) {
        body.push_back(0x08);  // NameOp
        for (size_t i = 0; i < 4; ++i) body.push_back(uint8_t(i < o.name.size() ? o.name[i] : '_'));
        body.push_back(0x0C);  // DWordPrefix
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(o.value >> (8 * i)));
    }
    uint32_t length = kHeaderSize + uint32_t(body.size());
    // The space holds (0x6000 - 36) / 10 = 2454 objects exactly; later ones are left out of the
    // table but stay in objects_.
    if (length > kDsdtSpace) length = kDsdtSpace;
    uint8_t* dsdt = board_->Phys(dsdt_address(), kDsdtSpace);
    // Clearing the full space keeps bytes of a longer earlier DSDT from surviving behind a shorter
    // one.
    std::memset(dsdt, 0, kDsdtSpace);
    Header(dsdt, "DSDT", length, 2, config_.dsdt_oem_table_id);
    if (length > kHeaderSize) std::memcpy(dsdt + kHeaderSize, body.data(), length - kHeaderSize);
    Seal(dsdt, length);
}

// Searches the listed tables first, and the first match wins when a signature repeats, as with
// "FILL". The DSDT, FACS and RSDT are not RSDT entries and need the explicit cases.
uint64_t AcpiModel::TableAddress(uint32_t signature) const {
    for (uint64_t a : entries_)
        if (board_->ReadPhys32(a) == signature) return a;
    if (signature == Signature("DSDT")) return dsdt_address();
    if (signature == Signature("FACS")) return facs_address();
    if (signature == Signature("RSDT")) return rsdt_address();
    return 0;
}

void AcpiModel::SetDsdtDword(const std::string& name, uint32_t value) {
    for (DsdtDword& o : objects_) {
        if (o.name == name) {
            o.value = value;
            WriteDsdt();
            return;
        }
    }
    objects_.push_back({name, value});
    WriteDsdt();
}

// An unknown name leaves the table untouched.
void AcpiModel::RemoveDsdtDword(const std::string& name) {
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        if (it->name == name) {
            objects_.erase(it);
            WriteDsdt();
            return;
        }
    }
}

// ---- global lock ----

uint32_t AcpiModel::lock_word() const { return board_->ReadPhys32(facs_address() + 16); }

void AcpiModel::set_lock_word(uint32_t value) { board_->WritePhys32(facs_address() + 16, value); }

void AcpiModel::HoldLock(uint32_t sleeps) {
    // Bit 1 is "owned" and bit 0 "pending". Taking the lock also clears pending, so a word of 1
    // becomes 2.
    set_lock_word((lock_word() & ~3u) | 2u);
    firmware_owns_ = true;
    hold_sleeps_left_ = sleeps;
    // A hold of zero sleeps ends here; left to OnSleep, the decrement would wrap 0 to UINT32_MAX,
    // which means holding for good.
    if (sleeps == 0) FirmwareRelease();
}

void AcpiModel::WantLock(uint32_t hold_after_release) {
    firmware_waiting_ = true;
    hold_after_release_ = hold_after_release;
    uint32_t w = lock_word();
    // While the lock is owned only the pending bit is added (2 becomes 3), and the firmware waits
    // for PortOut to see the release signal.
    if (w & 2u)
        set_lock_word(w | 1u);
    else
        HoldLock(hold_after_release);
}

void AcpiModel::FirmwareRelease() {
    // The old word is kept because the pending bit is tested after both bits have been cleared in
    // memory.
    uint32_t w = lock_word();
    set_lock_word(w & ~3u);
    firmware_owns_ = false;
    ++firmware_releases;
    // A waiter asked: the global-lock status event tells it the lock is free.
    if (w & 1u) pm1_status |= kGlobalLockBit;
}

void AcpiModel::OnSleep(uint32_t) {
    if (!firmware_owns_) return;
    // Recorded before a possible release, so the last sleep of a hold still shows the lock as
    // owned. A hold of 2 sleeps adds two words and releases on the second.
    lock_seen.push_back(lock_word());
    if (hold_sleeps_left_ == UINT32_MAX) return;
    if (--hold_sleeps_left_ == 0) FirmwareRelease();
}

// ---- PM1 and SMI enable ----

uint32_t AcpiModel::PortIn(uint16_t port, uint32_t size) {
    uint16_t p = config_.pm1a_port;
    // Joins status (low half) and enable (high half) into the dword at the block's base. With only
    // the global-lock enable set it is 0x00200000, and a byte read at base + 2 gives 0x20.
    uint32_t pm1 = uint32_t(pm1_status) | uint32_t(pm1_enable) << 16;
    if (port >= p && port < p + 4) {
        uint32_t v = pm1 >> (8 * (port - p));
        return size == 4 ? v : v & 0xFF;
    }
    uint16_t s = uint16_t(p + kAcpiSmiEnableOffset);
    if (port >= s && port < s + 4) {
        uint32_t v = smi_enable >> (8 * (port - s));
        return size == 4 ? v : v & 0xFF;
    }
    return size == 4 ? 0xFFFFFFFF : 0xFF;
}

void AcpiModel::PortOut(uint16_t port, uint32_t value, uint32_t size) {
    uint16_t p = config_.pm1a_port;
    uint16_t s = uint16_t(p + kAcpiSmiEnableOffset);
    uint32_t width_mask = size == 4 ? 0xFFFFFFFF : 0xFF;
    if (port >= p && port < p + 4) {
        uint32_t shift = 8 * (port - p);
        uint32_t bits = (value & width_mask) << shift;
        pm1_status = uint16_t(pm1_status & ~bits);  // status bits clear when written with 1
        // Keeps enable bits outside the written bytes: a byte write at the base gives mask 0, one
        // at base + 2 gives 0xFF.
        uint32_t enable_mask = (width_mask << shift) >> 16;
        pm1_enable = uint16_t((pm1_enable & ~enable_mask) | (bits >> 16));
        return;
    }
    if (port >= s && port < s + 4) {
        uint32_t shift = 8 * (port - s);
        uint32_t bits = (value & width_mask) << shift;
        smi_enable = (smi_enable & ~(width_mask << shift)) | bits;
        if (smi_enable & kLockRelease) {
            // The firmware takes the signal at once; the bit reads back 0.
            smi_enable &= ~kLockRelease;
            ++release_signals;
            // The signal counts only if the owned bit is already clear; otherwise the firmware
            // keeps waiting for a later signal.
            if (firmware_waiting_ && (lock_word() & 2u) == 0) {
                firmware_waiting_ = false;
                HoldLock(hold_after_release_);
            }
        }
    }
}

// ---- firmware-table service ----

void AcpiModel::SetFirmwareTableService(bool on) {
    config_.firmware_table_service = on;
    board_->firmware_table_service = on ? &SimFirmwareTableService : nullptr;
}

// Returns the length even when nothing is copied, so a caller can ask with a null buffer first and
// then supply one large enough. Calls with another provider are counted too but answer 0.
uint32_t AcpiModel::ServeTable(uint32_t provider, uint32_t signature, void* buffer, uint32_t size) {
    ++service_calls;
    if (provider != kProviderAcpi) return 0;
    uint64_t address = TableAddress(signature);
    if (!address) return 0;
    uint32_t length = board_->ReadPhys32(address + 4);
    const uint8_t* table = board_->Phys(address, length);
    if (!table) return 0;
    if (buffer && size >= length) std::memcpy(buffer, table, length);
    return length;
}

uint32_t OS_WINAPI SimFirmwareTableService(uint32_t provider, uint32_t table_id, void* buffer, uint32_t size) {
    AcpiModel* m = FindAcpi(board());
    return m ? m->ServeTable(provider, table_id, buffer, size) : 0;
}

// ---- installation ----

AcpiModel* FindAcpi(Board& board) { return board.Find<AcpiModel>(); }

// The registers and the global lock; the tables follow from the configuration.
void AcpiModel::SaveState(StateWriter& out) const {
    // LoadState reads the fields in exactly this order and these widths, so both must change
    // together.
    out.U16(pm1_status);
    out.U16(pm1_enable);
    out.U32(smi_enable);
    out.U32(lock_word());
    out.Bool(firmware_owns_);
    out.U32(hold_sleeps_left_);
    out.Bool(firmware_waiting_);
    out.U32(hold_after_release_);
}

bool AcpiModel::LoadState(StateReader& in) {
    pm1_status = in.U16();
    pm1_enable = in.U16();
    smi_enable = in.U32();
    uint32_t lock = in.U32();
    firmware_owns_ = in.Bool();
    hold_sleeps_left_ = in.U32();
    firmware_waiting_ = in.Bool();
    hold_after_release_ = in.U32();
    if (!in.Done()) return false;
    // The lock word goes into the FACS only once the reader has accepted the state.
    set_lock_word(lock);
    return true;
}

AcpiModel* InstallAcpi(Board& board) {
    // Without a configuration an installed model is returned as it is, keeping its tables and lock
    // state.
    if (AcpiModel* existing = FindAcpi(board)) return existing;
    return InstallAcpi(board, AcpiConfig());
}

void AcpiModel::Attach(Board& board) {
    board.AttachPorts(config_.pm1a_port, 4, this, this);
    // The SMI enable register lies apart from the PM1 block and needs its own range; both arrive
    // at the same PortIn and PortOut.
    board.AttachPorts(uint16_t(config_.pm1a_port + kAcpiSmiEnableOffset), 4, this, this);
    board.AddSmiPort(config_.smi_cmd_port, this);
    board.OnSleep([this](uint32_t now) { OnSleep(now); }, this);
    SetFirmwareTableService(config_.firmware_table_service);
}

AcpiModel* InstallAcpi(Board& board, const AcpiConfig& config) {
    return ConfigureModel<AcpiModel>(
        board, [&board](AcpiModel* model) { model->Attach(board); }, board, config);
}

}  // namespace sim
