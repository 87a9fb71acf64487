// Single-value tuning items of group 0x03: the cache (ring) ratio, the
// integrated graphics ratio, the AVX ratio offset and the base clock.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"
#include "plugin/init_chain.h"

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
                                   .Flags(ITEM_FLAG_FIXED)
                                   .Value(6000)
                                   .Min(ItemMin(0xFF, 40000))
                                   .Step(10)
                                   .Count(49801);
constexpr ItemDesc kGraphicsRatioDesc = ItemDesc(0x03010060)
                                            .Name("CPU Graphics Frequency")
                                            .Flags(ITEM_FLAG_HARDWARE)
                                            .Min(ItemMin(0x02, 1))
                                            .Step(1)
                                            .Count(60);
constexpr ItemDesc kCacheRatioDesc = ItemDesc(0x030600FD).Name("CPU Cache Ratio").Min(8).Step(1).Count(76);
constexpr ItemDesc kAvxOffsetDesc = ItemDesc(0x03060F0A).Name("AVX Offset").Flags(ITEM_FLAG_HARDWARE).Step(1).Count(31);
