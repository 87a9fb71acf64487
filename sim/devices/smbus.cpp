// The SMBus host controller and its devices.
#include "devices/smbus.h"

#include "devices/pci_ecam.h"
#include "firmware/model_registry.h"

namespace sim {

namespace {

// Emulates an SMBus host controller whose port registers drive byte transactions against in-memory
// register files, one file per device address. Software loads the slave, command and data
// registers first and writes the control register last, because its start bit runs the transaction
// before the port write returns. The outcome is left in the status bits and, for a read, in the
// data register. The fault setting changes what status reads and transactions do. Direct access
// through Device bypasses the controller and leaves no transaction record.
struct RegValue {
    uint8_t reg;
    uint8_t value;
};

// The regulator controller as the firmware leaves it: both rails in VID mode
// (bit 6 of 0x1D and 0x39), load-line level 3, 100 % current, 30 switching
// steps, standard phases.
constexpr RegValue kVrmPowerUp[] = {
    {0x0B, 0x44}, {0x0C, 0x44}, {0x0D, 0x99}, {0x0E, 0x99}, {0x0F, 0x44}, {0x10, 0x44}, {0x11, 0x44}, {0x12, 0x44},
    {0x14, 0xB4}, {0x19, 0x80}, {0x1D, 0x40}, {0x2D, 0x33}, {0x2E, 0x99}, {0x32, 0xA0}, {0x37, 0x80}, {0x39, 0x40},
};

// A DDR5 PMIC: VDD and VDDQ 1.1 V, VPP 1.8 V, switching at 1000 kHz, SPD hub
// rails at their nominal step, current capability field 8.
constexpr RegValue kPmicPowerUp[] = {
    {0x1C, 0x20}, {0x1E, 0x20}, {0x1F, 0x20}, {0x21, 0x78}, {0x25, 0x78},
    {0x27, 0x78}, {0x29, 0x10}, {0x2A, 0x11}, {0x2B, 0x8A},
};

// Clears the whole file first, so a register missing from the table reads zero and nothing
// survives from an earlier use.
template <size_t N>
void Load(std::array<uint8_t, 256>& file, const RegValue (&values)[N]) {
    file.fill(0);
    for (const RegValue& v : values) file[v.reg] = v.value;
}

bool IsPmic(uint8_t address) { return address >= kSmbusPmicAddress && address < kSmbusPmicAddress + kSmbusPmicSlots; }

constexpr uint32_t kSmbusClass = 0x0C050000;  // serial bus controller, SMBus
// Bit 0 of a PCI base address register marks it as an I/O range rather than memory.
constexpr uint32_t kIoSpace = 0x1;

struct SmbusFaultRow {
    const char* name;
    SmbusFault fault;
};
const SmbusFaultRow kSmbusFaultRows[] = {
    {"none", SmbusFault::None},
    {"semaphore-held", SmbusFault::SemaphoreHeld},
    {"no-completion", SmbusFault::NoCompletion},
    {"bus-error", SmbusFault::BusError},
};

}  // namespace

const char kSmbusFaultNames[] = "none, semaphore-held, no-completion, bus-error";

// Leaves *fault untouched when the name is unknown. The error pointer may be null.
bool ParseSmbusFaultName(const std::string& text, SmbusFault* fault, std::string* error) {
    for (const SmbusFaultRow& row : kSmbusFaultRows) {
        if (text == row.name) {
            *fault = row.fault;
            return true;
        }
    }
    if (error) *error = "no SMBus fault '" + text + "'; the faults are " + kSmbusFaultNames;
    return false;
}

const char* SmbusFaultName(SmbusFault fault) {
    for (const SmbusFaultRow& row : kSmbusFaultRows)
        if (row.fault == fault) return row.name;
    return "unknown";
}

SmbusHost::SmbusHost(Board& board, const SmbusConfig& config) : base_(config.io_base) {
    // The identity registers below need a PCI configuration space, so one is installed when the
    // board has none.
    PciEcam* ecam = FindPciEcam(board);
    if (!ecam) ecam = InstallPciEcam(board);
    ecam->Write32(kSmbusPciDevice, kSmbusPciFunction, 0x00, 0x00048086);
    ecam->Write32(kSmbusPciDevice, kSmbusPciFunction, 0x08, kSmbusClass);
    // The default base 0xEFA0 is stored as 0xEFA1. A zero base leaves just the I/O space bit.
    ecam->Write32(kSmbusPciDevice, kSmbusPciFunction, kSmbusPciIoBase, uint32_t(base_) | kIoSpace);
    Connect(kSmbusVrmAddress);
    Connect(kSmbusBoardVoltageAddress);
    SetPmics(config.pmic_mask);
}

std::array<uint8_t, 256>* SmbusHost::Device(uint8_t address) {
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : &it->second;
}

// Connecting an address that is already present resets its registers to the power-up values,
// discarding earlier writes.
void SmbusHost::Connect(uint8_t address) {
    std::array<uint8_t, 256>& file = devices_[address];
    file.fill(0);
    if (address == kSmbusVrmAddress) Load(file, kVrmPowerUp);
    if (IsPmic(address)) Load(file, kPmicPowerUp);
}

void SmbusHost::Disconnect(uint8_t address) { devices_.erase(address); }

void SmbusHost::SetPmics(uint8_t mask) {
    for (uint8_t i = 0; i < kSmbusPmicSlots; ++i) {
        uint8_t address = uint8_t(kSmbusPmicAddress + i);
        if (mask & (1u << i)) {
            // A PMIC that is already there is skipped because Connect would reset its registers.
            // Mask 0x03 keeps or adds 0x48 and 0x49 and removes 0x4A and 0x4B.
            if (!Device(address)) Connect(address);
        } else {
            Disconnect(address);
        }
    }
}

std::vector<SmbusTransaction> SmbusHost::WritesTo(uint8_t address) const {
    std::vector<SmbusTransaction> out;
    for (const SmbusTransaction& t : transactions)
        if (!t.read && t.address == address) out.push_back(t);
    return out;
}

uint32_t SmbusHost::In(uint16_t port, uint32_t) {
    switch (uint16_t(port - base_)) {
    case kSmbusStatus: {
        ++status_reads;
        // The stored status is not changed here, so clearing the fault later does not leave the
        // semaphore taken by these reads.
        if (fault == SmbusFault::SemaphoreHeld) return status_ | kSmbusStsInUse;
        // The caller must see the value from before the bit is set: the first read returns it
        // clear and so owns the controller, the next one sees 0x40. Writing 0x40 to the status
        // register releases it.
        uint8_t seen = status_;
        status_ |= kSmbusStsInUse;  // the read that finds it clear takes it
        return seen;
    }
    case kSmbusControl: return control_;
    case kSmbusCommand: return command_;
    case kSmbusSlave: return slave_;
    case kSmbusData0: return data0_;
    case kSmbusAux: return aux_;
    default: return 0;
    }
}

void SmbusHost::Out(uint16_t port, uint32_t value, uint32_t) {
    uint8_t byte = uint8_t(value);
    switch (uint16_t(port - base_)) {
    // Ones clear and zeros keep: writing 0x02 to a status of 0x42 removes the completion bit but
    // holds the semaphore.
    case kSmbusStatus: status_ &= uint8_t(~byte); break;
    case kSmbusControl:
        // The start bit is a trigger and is not stored, so it reads back as zero. The rest must be
        // stored before Run, which takes the protocol from control_.
        control_ = byte & uint8_t(~kSmbusCtlStart);
        if (byte & kSmbusCtlStart) Run();
        break;
    case kSmbusCommand: command_ = byte; break;
    case kSmbusSlave: slave_ = byte; break;
    case kSmbusData0: data0_ = byte; break;
    case kSmbusAux: aux_ = byte; break;
    default: break;
    }
}

void SmbusHost::Run() {
    // Returns before anything is recorded, so a start under this fault leaves no trace in
    // transactions either.
    if (fault == SmbusFault::NoCompletion) return;
    // Other protocols end with the failed bit, touch no device and are not recorded.
    if ((control_ & kSmbusCtlProtocolMask) != kSmbusCtlByteData) {
        status_ |= kSmbusStsFailed;
        return;
    }
    // The slave register holds the address in bits 1-7 and the direction in bit 0: 0x41 is a read
    // from 0x20.
    SmbusTransaction t{uint8_t(slave_ >> 1), command_, (slave_ & 1) != 0, 0, false};
    // Tested before the device lookup, so a bus error never alters a register file, though the
    // attempt is still recorded as not acknowledged.
    if (fault == SmbusFault::BusError) {
        status_ |= kSmbusStsBusErr;
    } else if (std::array<uint8_t, 256>* file = Device(t.address)) {
        if (t.read)
            data0_ = (*file)[command_];
        else
            (*file)[command_] = data0_;
        t.acked = true;
        status_ |= kSmbusStsIntr;
    } else {
        status_ |= kSmbusStsDevErr;
    }
    // A read that nobody answered is logged as 0, since data0_ still holds an older byte.
    t.data = t.read ? (t.acked ? data0_ : 0) : data0_;
    transactions.push_back(t);
}

// The device count precedes the address and register file pairs, and LoadState must read in
// exactly this order. The fault setting and the transaction log are not saved.
void SmbusHost::SaveState(StateWriter& out) const {
    for (uint8_t r : {status_, control_, command_, slave_, data0_, aux_}) out.U8(r);
    out.U32(uint32_t(devices_.size()));
    for (const auto& device : devices_) {
        out.U8(device.first);
        out.Raw(device.second.data(), device.second.size());
    }
}

bool SmbusHost::LoadState(StateReader& in) {
    for (uint8_t* r : {&status_, &control_, &command_, &slave_, &data0_, &aux_}) *r = in.U8();
    uint32_t count = in.U32();
    // A 7-bit address space has room for at most 128 devices.
    if (count > 128) in.Fail();
    // Devices are gathered in a local map and replace devices_ only after the whole input has
    // proved good, so a rejected file leaves the present devices in place.
    std::map<uint8_t, std::array<uint8_t, 256>> devices;
    for (uint32_t i = 0; i < count && !in.failed(); ++i) {
        uint8_t address = in.U8();
        // Rejects addresses above 7 bits and duplicates, which would otherwise overwrite a file
        // already read.
        if (address >= 0x80 || devices.count(address)) in.Fail();
        in.Raw(devices[address].data(), 256);
    }
    if (!in.Done()) return false;
    devices_ = std::move(devices);
    return true;
}

SmbusHost* InstallSmbus(Board& board) {
    if (SmbusHost* existing = FindSmbus(board)) return existing;
    return InstallSmbus(board, SmbusConfig());
}

SmbusHost* InstallSmbus(Board& board, const SmbusConfig& config) {
    return ConfigureModel<SmbusHost>(
        board,
        [&board](SmbusHost* host) {
            // With a zero base no ports are attached, yet the controller still exists and shows
            // its PCI registers.
            if (host->base()) board.AttachPorts(host->base(), kSmbusPortCount, host, host);
        },
        board, config);
}

SmbusHost* FindSmbus(Board& board) { return board.Find<SmbusHost>(); }

}  // namespace sim
