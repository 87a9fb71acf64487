// Single-value tuning items of group 0x03: the cache (ring) ratio, the
// integrated graphics ratio, the AVX ratio offset and the base clock.
#pragma once

#include <stdint.h>

#include "platform/prym.h"
#include "plugin/backing_store.h"
#include "plugin/init_chain.h"

// ---- processor registers and windows ----
constexpr uint32_t MSR_RING_RATIO_LIMIT = 0x620;
#define RING_RATIO_LIMIT_MAX(v) (uint32_t(v) & 0x7Fu)
constexpr uint32_t RING_RATIO_LIMIT_FIELDS_CLEAR = 0xFFFF8080u;  // keeps all but both ratio fields
#define RING_RATIO_LIMIT_FIELDS(r) ((uint32_t(r) & 0x7Fu) | (uint32_t(r) & 0x7Fu) << 8)
constexpr PRYM_PHYS GRAPHICS_RATIO_LIMIT = 0xFEDC5994u;  // read and written
constexpr uint8_t GRAPHICS_RATIO_NO_LIMIT = 0xFF;
constexpr PRYM_PHYS GRAPHICS_RATIO_MAX = 0xFEDC5998u;
constexpr uint16_t IGD_VENDOR_PRESENT = 0x8086;

class C_RING_RATIO_ITEM : public C_ITEM {
public:
    explicit C_RING_RATIO_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

class GT_RATIO_ITEM : public C_ITEM {
public:
    explicit GT_RATIO_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

class C_AVX_OFFSET_ITEM : public C_ITEM {
public:
    explicit C_AVX_OFFSET_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

// Bound to the settings variable's base clock field, but its reads and writes
// succeed without touching it.
class C_OCMR_ITEM_BCLK : public C_NVRAM_ITEM {
public:
    explicit C_OCMR_ITEM_BCLK(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

extern C_OCMR_ITEM_BCLK* BclkFrequency;  // 0x03010011
extern GT_RATIO_ITEM* GraphicsRatio;     // 0x03010060
extern C_RING_RATIO_ITEM* CacheRatio;    // 0x030600FD
extern C_AVX_OFFSET_ITEM* AvxOffset;     // 0x03060F0A

constexpr ItemDesc kBclkDesc = ItemDesc(0x03010011)
                                   .Name("BCLK Frequency")
                                   .Flags(0x40000000)
                                   .Value(6000)
                                   .Min(int32_t(0xFF009C40))
                                   .Step(10)
                                   .Count(49801);
constexpr ItemDesc kGraphicsRatioDesc =
    ItemDesc(0x03010060).Name("CPU Graphics Frequency").Flags(0x08000000).Min(0x02000001).Step(1).Count(60);
constexpr ItemDesc kCacheRatioDesc = ItemDesc(0x030600FD).Name("CPU Cache Ratio").Min(8).Step(1).Count(76);
constexpr ItemDesc kAvxOffsetDesc = ItemDesc(0x03060F0A).Name("AVX Offset").Flags(0x08000000).Step(1).Count(31);
