// Host-bridge probes for the integrated graphics device 0:2.0.
#include "platform/hw.h"
#include "platform/trace.h"

uint8_t IGD_OR_OGD = 0;

namespace {
// Host-bridge registers: graphics control (bit 1 disables the device for VGA)
// and device enable (bit 4 enables device 2).
constexpr uint32_t kGraphicsControl = 0x50;
constexpr uint32_t kDeviceEnable = 0x54;
}  // namespace

void GetIgdState(uint8_t* out) {
    uint32_t ggc = 0, deven = 0;  // a failed read counts as 0
    ReadPciDword(0, 0, 0, kGraphicsControl, &ggc);
    Trace("Reg50 = 0x%x.\n", ggc);
    ReadPciDword(0, 0, 0, kDeviceEnable, &deven);
    Trace("Reg54 = 0x%x.\n", deven);
    *out = ((ggc & 0x2) == 0 && (deven & 0x10) != 0) ? 1 : 0;
}

void GetIgdVendorId(uint16_t* out) {
    uint16_t vendor = 0;  // a failed read counts as absent
    ReadPciWord(0, 2, 0, 0, &vendor);
    Trace("IGD Present = 0x%x.\n", uint32_t(vendor));
    *out = vendor;
}
