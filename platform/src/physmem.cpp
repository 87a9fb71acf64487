// Physical memory through a window: every access maps the page that holds it
// (both pages when the access crosses a page end), touches 1, 2 or 4 bytes
// and unmaps again.
#include "platform/hw.h"

namespace {

constexpr PRYM_PHYS kPage = 0x1000;

// An open window over the pages that n bytes at address span.
struct Window {
    PRYM_HANDLE handle;
    uint8_t* base;
    volatile uint8_t* at;
};

bool Open(PRYM_PHYS address, uint32_t n, Window* w) {
    const PRYM_PHYS page = address & ~(kPage - 1);
    const PRYM_PHYS offset = address & (kPage - 1);
    const bool crosses = offset + n > kPage;
    // Two pages would run past the top of the address space: nothing to map.
    if (crosses && page > PRYM_PHYS(~PRYM_PHYS(0)) - (2 * kPage - 1)) return false;
    w->handle = 0;
    w->base = MapPhysical(page, uint32_t(crosses ? 2 * kPage : kPage), &w->handle);
    if (!w->base) return false;
    w->at = w->base + offset;
    return true;
}

void Close(const Window& w) { UnmapPhysical(w.handle, w.base); }

// An aligned access is one access of its width; an unaligned one goes byte
// by byte, low byte first.
template <class T>
bool Aligned(PRYM_PHYS address) {
    return (address & (sizeof(T) - 1)) == 0;
}

template <class T>
uint32_t ReadWindow(PRYM_PHYS address, T* out) {
    Window w;
    if (!Open(address, sizeof(T), &w)) return ERR_MAP_FAILED;
    T value = 0;
    if (Aligned<T>(address)) {
        value = *reinterpret_cast<volatile T*>(w.at);
    } else {
        for (uint32_t i = 0; i < sizeof(T); ++i) value = T(value | T(w.at[i]) << (8 * i));
    }
    *out = value;
    Close(w);
    return 0;
}

template <class T>
uint32_t WriteWindow(PRYM_PHYS address, T value) {
    Window w;
    if (!Open(address, sizeof(T), &w)) return ERR_MAP_FAILED;
    if (Aligned<T>(address)) {
        *reinterpret_cast<volatile T*>(w.at) = value;
    } else {
        for (uint32_t i = 0; i < sizeof(T); ++i) w.at[i] = uint8_t(value >> (8 * i));
    }
    Close(w);
    return 0;
}

}  // namespace

uint32_t ReadPhysByte(PRYM_PHYS address, uint8_t* out) { return ReadWindow(address, out); }
uint32_t ReadPhysWord(PRYM_PHYS address, uint16_t* out) { return ReadWindow(address, out); }
uint32_t ReadPhysDword(PRYM_PHYS address, uint32_t* out) { return ReadWindow(address, out); }
uint32_t WritePhysByte(PRYM_PHYS address, uint8_t value) { return WriteWindow(address, value); }
uint32_t WritePhysWord(PRYM_PHYS address, uint16_t value) { return WriteWindow(address, value); }
uint32_t WritePhysDword(PRYM_PHYS address, uint32_t value) { return WriteWindow(address, value); }
