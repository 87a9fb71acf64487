// The hardware's answers as every item reads and writes them: MSR values and
// the overclocking mailbox (busy, completion codes, an answer drifting under
// the check read), CPUID, the SMBus controller's faults and its devices'
// registers, the Super I/O chip's configuration and hardware-monitor
// registers and pins, the sensor window, PCI registers of the host bridge and
// graphics, the chipset pads, the firmware variables' bytes (AP data, setup
// bytes) and the variable mailbox's answers, the global lock word. The
// simulated board is changed before the load and again between calls.
//
// Input: the board variant byte; up to 24 changes (each a kind byte and its
// bytes) before the load, ended by a kind byte of 0xFF; then up to 48 steps,
// each a change (kind byte below 0x80) or a host call (plugin_fuzz.h).
#include "devices/pci_ecam.h"
#include "devices/sensor_window.h"
#include "plugin_fuzz.h"

namespace {

const uint32_t kMsrs[] = {sim::kMsrPlatformInfo,
                          sim::kMsrFlexRatio,
                          sim::kMsrMiscEnable,
                          sim::kMsrTurboRatioLimit,
                          sim::kMsrEffTurboRatioLimit,
                          sim::kMsrRingRatioLimit,
                          0x1A2,
                          0x198};
const uint8_t kCommands[] = {0x01, 0x10, 0x11, 0x14, 0x15, 0x1A};
const uint8_t kSmbusDevices[] = {0x10, 0x20, 0x48, 0x49, 0x4A, 0x4B};
const uint32_t kCpuidLeaves[][2] = {{1, 0}, {6, 0}, {7, 0}, {0xB, 0}, {0xB, 1}, {0x1A, 0}};
const uint32_t kPciFunctions[][2] = {{0, 0}, {2, 0}, {0x1F, 4}, {0x1F, 0}};

void Change(fuzz::Input& in, uint8_t kind, sim::Board& b) {
    switch (kind % 14) {
    case 0: b.msrs[kMsrs[in.u8() % 8]] = uint64_t(in.u32()) | uint64_t(in.u32()) << 32; break;
    case 1: {
        sim::Processor* p = sim::FindProcessor(b);
        const uint8_t f = in.u8();
        p->stuck_busy = (f & 1) != 0;
        p->busy_reads = in.u8() % 8;
        if (f & 2) p->completion_for[kCommands[in.u8() % 6]] = in.u8();
        if (f & 4) p->completion_for.clear();
        p->drift = (f & 8) ? uint64_t(in.u32()) | uint64_t(in.u32()) << 32 : 0;
        p->drift_after_ms = in.u8() % 16;
        break;
    }
    case 2: {
        const uint32_t* leaf = kCpuidLeaves[in.u8() % 6];
        std::array<uint32_t, 4>& regs = b.cpuid[{leaf[0], leaf[1]}];
        for (uint32_t& r : regs) r = in.u32();
        break;
    }
    case 3: sim::FindSmbus(b)->fault = sim::SmbusFault(in.u8() % 4); break;
    case 4: {
        sim::SmbusHost* s = sim::FindSmbus(b);
        const uint8_t address = kSmbusDevices[in.u8() % 6];
        const uint8_t reg = in.u8(), value = in.u8();
        if (s->Device(address)) s->SetReg(address, reg, value);
        break;
    }
    case 5: sim::FindSmbus(b)->SetPmics(in.u8()); break;
    case 6: {
        sim::SuperIoChip* sio = sim::FindSuperIo(b);
        const uint8_t device = in.u8() % 0x20, reg = in.u8(), value = in.u8();
        sio->SetRegister(device, reg, value);
        break;
    }
    case 7: {
        sim::SuperIoChip* sio = sim::FindSuperIo(b);
        const uint8_t bank = in.u8() % 16, reg = in.u8(), value = in.u8();
        if (reg & 1) sio->SetInputLevel(uint8_t(value % 100), (value & 0x80) != 0);
        sio->SetHwmRegister(bank, reg, value);
        break;
    }
    case 8: {
        const uint8_t offset = in.u8(), value = in.u8();
        sim::FindSensorWindow(b)->SetRaw(offset, value);
        break;
    }
    case 9: {
        const uint32_t* fn = kPciFunctions[in.u8() % 4];
        const uint32_t offset = in.u8() & 0xFC;
        sim::FindPciEcam(b)->Write32(fn[0], fn[1], offset, in.u32());
        break;
    }
    case 10: {
        const uint32_t pad = uint32_t(in.u8() % 20) << 16 | in.u8() % 84;
        sim::FindPchGpio(b)->SetDw0(pad, in.u32());
        break;
    }
    case 11: {
        // Bytes of one variable of the store (AP data, setup variables).
        sim::VariableStore* store = sim::FindVariableStore(b);
        if (store->variables().empty()) break;
        const sim::Variable v = store->variables()[in.u8() % store->variables().size()];
        std::vector<uint8_t> data = v.data;
        const uint16_t offset = in.u16();
        size_t n = 0;
        const uint8_t* bytes = in.take(in.u8() % 16, &n);
        for (size_t i = 0; i < n && !data.empty(); ++i) data[(offset + i) % data.size()] = bytes[i];
        if (in.u8() == 0xEE && !data.empty()) data.resize(offset % data.size());  // a short variable
        store->Set(v.name, v.guid, data, v.attributes);
        break;
    }
    case 12: {
        sim::MailboxFirmware* m = sim::FindMailbox(b);
        const uint8_t f = in.u8();
        m->enabled = !(f & 1);
        m->answer_junk = (f & 2) ? in.u32() : 0;
        break;
    }
    case 13: {
        // The firmware holds the global lock for a number of the plug-in's
        // sleeps (0xFF: for good), or the lock word changes under it.
        sim::AcpiModel* acpi = sim::FindAcpi(b);
        const uint8_t f = in.u8();
        if (f & 1)
            acpi->HoldLock(f == 0xFF ? UINT32_MAX : f >> 1);
        else if (!acpi->firmware_owns_lock())
            acpi->set_lock_word(f & 1u);  // the pending bit alone
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const sim::DefaultFirmwareConfig config = fuzz::BoardVariant(in.u8());
    sim::Board& b = fuzz::FreshBoard();
    sim::InstallDefaultFirmware(b, config);
    for (int k = 0; k < 24 && !in.empty(); ++k) {
        const uint8_t kind = in.u8();
        if (kind == 0xFF) break;
        Change(in, kind, b);
    }
    const catalogue::Load l = catalogue::LoadPlugin();
    fuzz::CheckLoad(l);
    for (int k = 0; k < 48 && !in.empty(); ++k) {
        const uint8_t step = in.u8();
        if (step < 0x80)
            Change(in, step, b);
        else
            fuzz::CheckedCall(fuzz::DecodeCall(in, uint32_t(l.infos.size())));
    }
    FUZZ_CHECK(ArenaUsed() == l.arena_used);
    catalogue::Unload();
    return 0;
}
