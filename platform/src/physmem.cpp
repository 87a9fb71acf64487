// Physical memory through a one-page window: every access maps the page that
// holds it, touches 1, 2 or 4 bytes and unmaps again.
#include "platform/hw.h"

namespace {

constexpr uint32_t kPage = 0x1000;

template <class T>
uint32_t ReadWindow(PRYM_PHYS address, T* out) {
    PRYM_HANDLE handle = 0;
    uint8_t* p = MapPhysical(address & ~PRYM_PHYS(kPage - 1), kPage, &handle);
    if (!p) return ERR_MAP_FAILED;
    *out = *reinterpret_cast<volatile T*>(p + (address & (kPage - 1)));
    UnmapPhysical(handle, p);
    return 0;
}

template <class T>
uint32_t WriteWindow(PRYM_PHYS address, T value) {
    PRYM_HANDLE handle = 0;
    uint8_t* p = MapPhysical(address & ~PRYM_PHYS(kPage - 1), kPage, &handle);
    if (!p) return ERR_MAP_FAILED;
    *reinterpret_cast<volatile T*>(p + (address & (kPage - 1))) = value;
    UnmapPhysical(handle, p);
    return 0;
}

}  // namespace

uint32_t ReadPhysByte(PRYM_PHYS address, uint8_t* out) { return ReadWindow(address, out); }
uint32_t ReadPhysWord(PRYM_PHYS address, uint16_t* out) { return ReadWindow(address, out); }
uint32_t ReadPhysDword(PRYM_PHYS address, uint32_t* out) { return ReadWindow(address, out); }
uint32_t WritePhysByte(PRYM_PHYS address, uint8_t value) { return WriteWindow(address, value); }
uint32_t WritePhysWord(PRYM_PHYS address, uint16_t value) { return WriteWindow(address, value); }
uint32_t WritePhysDword(PRYM_PHYS address, uint32_t value) { return WriteWindow(address, value); }
