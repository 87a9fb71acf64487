// The firmware's ACPI tables as the platform library and the update module
// read them: the RSDP scan of the BIOS area, the RSDT walk, the FADT fields,
// the FACS global lock, and the DSDT scans for the named objects "RAMB"
// (variable mailbox), "ASFH" and "ANVM" (the update firmware's buffers).
//
// Input: a board variant (RSDP place, fillers, FADT signature, claimed RSDT
// entries, buffer size, signature asked), then patches over the installed
// tables: target, offset, length, bytes.
#include <vector>

#include "firmware/acpi.h"
#include "firmware/default_firmware.h"
#include "flashmod/flash_service.h"
#include "fuzz_support.h"
#include "platform/acpi.h"
#include "platform/mailbox.h"

namespace {

struct Target {
    uint64_t base;
    uint32_t span;  // patches land within base .. base + span
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();

    sim::DefaultFirmwareConfig config;
    const uint8_t variant = in.u8();
    config.acpi.rsdp_offset = (uint32_t(in.u16()) * 7) % (0x20000 - 19);
    config.acpi.fadt_signed = !(variant & 1);
    config.acpi.fillers_before_fadt = (variant & 2) ? 300 : (variant >> 4) & 3;
    config.acpi.rsdt_claimed_entries = (variant & 4) ? in.u16() % 400 : 0;
    config.acpi.firmware_table_service = (variant & 8) != 0;
    config.acpi.ramb = true;
    // The update firmware's names point at the mailbox buffer here: real
    // memory, so that a found block can be mapped.
    config.acpi.dsdt_objects = {{"ASFH", 0x7FF00000}, {"ANVM", 0x7FF00100}};
    config.seed_variables = false;
    sim::InstallDefaultFirmware(b, config);
    sim::AcpiModel& acpi = *sim::FindAcpi(b);

    const uint32_t buffer_size = in.u16() % 4097;
    const uint32_t asked = in.u32();

    const Target targets[] = {
        {acpi.rsdp_address(), 64},    {acpi.rsdt_address(), 0x600}, {acpi.fadt_address(), 0x100},
        {acpi.dsdt_address(), 0x200}, {acpi.facs_address(), 64},
    };
    while (!in.empty()) {
        const Target& t = targets[in.u8() % 5];
        const uint32_t offset = in.u16() % t.span;
        size_t n = 0;
        const uint8_t* bytes = in.take(in.u8() % 48, &n);
        fuzz::Poke(b, t.base + offset, bytes, n);
    }

    const uint32_t fadt = FindAcpiTable(ACPI_SIG_FACP);
    FindAcpiTable(asked);
    FUZZ_CHECK(fuzz::NothingLeft());

    // The copy never writes more than the caller's buffer holds (the buffer
    // is exactly buffer_size bytes on the heap).
    std::vector<uint8_t> table(buffer_size);
    const uint32_t got = GetAcpiTable(fadt ? ACPI_SIG_FACP : asked, table.data(), buffer_size);
    FUZZ_CHECK(got <= 1);
    FUZZ_CHECK(fuzz::NothingLeft());

    GetPm1aPort();
    if (WaitGlobalLockEnabled(2) && AcquireGlobalLock(2)) ReleaseGlobalLock();
    FUZZ_CHECK(fuzz::NothingLeft());

    const EFI_GUID_BYTES guid = {
        {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
    FindMailboxBuffer();
    GetFirmwareVariable(u"Setup", guid, 0, 4);
    FUZZ_CHECK(fuzz::NothingLeft());

    // The module's look-up keeps its mappings until released.
    for (const char* name : {"ASFH", "ANVM"}) {
        flashmod::DsdtDiscovery d = {};
        if (flashmod::discover_dsdt_block(name, flashmod::kAsfhBlockSize, &d)) FUZZ_CHECK(d.block.linear != nullptr);
        flashmod::release_discovery(&d);
        FUZZ_CHECK(fuzz::NothingLeft());
    }
    return 0;
}
