// Host-bridge probes for the integrated graphics device 0:2.0.
#include "platform/hw.h"
#include "platform/trace.h"

uint8_t IGD_OR_OGD = 0;

void GetIgdState(uint8_t* out) {
    uint32_t ggc = 0, deven = 0;  // a failed read counts as 0
    ReadPciDword(0, 0, 0, HOST_BRIDGE_GGC, &ggc);
    Trace("Reg50 = 0x%x.\n", ggc);
    ReadPciDword(0, 0, 0, HOST_BRIDGE_DEVEN, &deven);
    Trace("Reg54 = 0x%x.\n", deven);
    *out = ((ggc & GGC_IGD_VGA_DISABLE) == 0 && (deven & DEVEN_IGD_ENABLE) != 0) ? 1 : 0;
}

void GetIgdVendorId(uint16_t* out) {
    uint16_t vendor = 0;  // a failed read counts as absent
    ReadPciWord(0, 2, 0, 0, &vendor);
    Trace("IGD Present = 0x%x.\n", uint32_t(vendor));
    *out = vendor;
}

bool ProbeIgd() {
    GetIgdState(&IGD_OR_OGD);
    uint16_t vendor = 0;
    GetIgdVendorId(&vendor);
    return vendor == IGD_VENDOR_ID;
}
