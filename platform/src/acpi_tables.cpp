// ACPI table lookup: the RSDP scan of the BIOS area, the RSDT walk, and the
// table fetch through the operating system's firmware-table service or by a
// physical copy. Linked into the update module as well, so it uses nothing but
// the driver's map/unmap, the byte routines and the module lookup of the os
// seam.
#include "platform/acpi.h"
#include "platform/bytes.h"
#include "platform/hw.h"
#include "platform/os.h"

namespace {

constexpr PRYM_PHYS kBiosArea = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
constexpr uint32_t kRsdpRecord = RSDP_RSDT_ADDRESS + 4;  // bytes of the RSDP we read
constexpr uint32_t kMaxRsdtEntries = 256;
constexpr uint32_t kRsdtMapSize = ACPI_HEADER_SIZE + 4 * kMaxRsdtEntries;  // 1060

uint32_t g_rsdt_address = 0;

// Scans the BIOS area for "RSD PTR" at any byte offset and caches the RSDT
// address it holds. A match too close to the end of the area to hold the
// address is not taken.
uint32_t RsdtAddress() {
    if (g_rsdt_address) return g_rsdt_address;
    PRYM_HANDLE handle = 0;
    uint8_t* bios = MapPhysical(kBiosArea, kBiosAreaSize, &handle);
    if (!bios) return 0;
    // The search length keeps every match's RSDT address inside the window.
    int32_t i = FindPattern(bios, kBiosAreaSize - (kRsdpRecord - 7), u"RSD PTR");
    if (i >= 0) g_rsdt_address = LoadDword(bios + i + RSDP_RSDT_ADDRESS);
    UnmapPhysical(handle, bios);
    return g_rsdt_address;
}

// Is the table at address one whose DSDT pointer (offset 40) leads to a
// "DSDT"? *stop is set when the table itself cannot be mapped.
bool PointsAtDsdt(uint32_t address, bool* stop) {
    PRYM_HANDLE h1 = 0;
    uint8_t* table = MapPhysical(address, FADT_DSDT + 4, &h1);
    if (!table) {
        *stop = true;
        return false;
    }
    bool match = false;
    PRYM_HANDLE h2 = 0;
    uint8_t* dsdt = MapPhysical(LoadDword(table + FADT_DSDT), ACPI_HEADER_SIZE, &h2);
    if (dsdt) {
        match = CompareBytes(dsdt, "DSDT", 4) == 0;
        UnmapPhysical(h2, dsdt);
    }
    UnmapPhysical(h1, table);
    return match;
}

}  // namespace

void ResetAcpiTableCache() { g_rsdt_address = 0; }

uint32_t FindAcpiTable(uint32_t signature) {
    uint32_t rsdt_address = RsdtAddress();
    if (!rsdt_address) return 0;
    PRYM_HANDLE rsdt_handle = 0;
    uint8_t* rsdt = MapPhysical(rsdt_address, kRsdtMapSize, &rsdt_handle);
    if (!rsdt) return 0;
    // The entries examined never go past the 256 that were mapped; a length
    // shorter than the header holds none.
    uint32_t length = LoadDword(rsdt + ACPI_HEADER_LENGTH);
    uint32_t n = length > ACPI_HEADER_SIZE ? (length - ACPI_HEADER_SIZE) / 4 : 0;
    if (n > kMaxRsdtEntries) n = kMaxRsdtEntries;
    const uint8_t* entries = rsdt + ACPI_HEADER_SIZE;

    uint32_t result = 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t address = LoadDword(entries + 4 * k);
        PRYM_HANDLE h = 0;
        uint8_t* header = MapPhysical(address, ACPI_HEADER_SIZE, &h);
        if (!header) break;
        bool match = LoadDword(header) == signature;
        UnmapPhysical(h, header);
        if (match) {
            result = address;
            break;
        }
    }

    // A FADT whose signature was not recognised is the table pointing at the DSDT.
    if (!result && signature == ACPI_SIG_FACP) {
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t address = LoadDword(entries + 4 * k);
            bool stop = false;
            if (PointsAtDsdt(address, &stop)) {
                result = address;
                break;
            }
            if (stop) break;
        }
    }

    UnmapPhysical(rsdt_handle, rsdt);
    return result;
}

uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) {
    void* kernel32 = OsLoadLibrary("kernel32.dll");
    if (!kernel32) return 0;
    GetSystemFirmwareTableFn service =
        reinterpret_cast<GetSystemFirmwareTableFn>(OsGetProcAddress(kernel32, "GetSystemFirmwareTable"));
    if (service) {
        // The service answers the table's size; it copies only when that fits.
        uint32_t got = service(ACPI_PROVIDER, signature, buffer, size);
        return got != 0 && got <= size ? 1 : 0;
    }

    uint32_t address = FindAcpiTable(signature);
    if (!address) return 0;
    PRYM_HANDLE handle = 0;
    uint8_t* table = MapPhysical(address, size, &handle);
    if (!table) return 0;
    // Copy the table's length but never more than was mapped (size bytes).
    uint32_t length = size >= ACPI_HEADER_LENGTH + 4 ? LoadDword(table + ACPI_HEADER_LENGTH) : size;
    if (length > size) length = size;
    CopyBytes(buffer, table, length);
    UnmapPhysical(handle, table);
    return 1;
}
