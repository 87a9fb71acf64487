// Group 0x03's support objects: unregistered C_NVRAM_ITEMs on single bytes of
// the two overclocking variables (plugin/variables.h has the byte map). Items
// of this and later groups read them with GetItem and store through them with
// SetItem and ITEM_OP_STORE.
#pragma once

#include "plugin/backing_store.h"

constexpr int TUNING_CORE_SLOTS = 8;  // ratio-limit slots per kind of core

// ---- AP data variable ----
extern C_NVRAM_ITEM* ApPerfCoreDefaultRatio[TUNING_CORE_SLOTS];  // 0x0300FF13-17, 0x0300FF19-1B
extern C_NVRAM_ITEM* ApPerfCoreCount;                            // 0x0300FF20
extern C_NVRAM_ITEM* ApEffCoreCount;                             // 0x0300FF21
extern C_NVRAM_ITEM* ApEffCoreMinRatio;                          // 0x0300FF23

// ---- settings variable ----
extern C_NVRAM_ITEM* OcmrPerfRatioMode;                     // 0x03FF0001
extern C_NVRAM_ITEM* OcmrPerfCoreRatio[TUNING_CORE_SLOTS];  // 0x03FF0002-09
extern C_NVRAM_ITEM* OcmrEffRatioMode;                      // 0x03FF0011
extern C_NVRAM_ITEM* OcmrEffCoreRatio[TUNING_CORE_SLOTS];   // 0x03FF0012-19
extern C_NVRAM_ITEM* OcmrGraphicsRatio;                     // 0x03FF0050
extern C_NVRAM_ITEM* OcmrCoreVrmVoltage;                    // 0x03FF0090
extern C_NVRAM_ITEM* OcmrDramVoltageStep;                   // 0x03FF0020
