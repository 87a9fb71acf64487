// The processor's registers that the items read and program: model-specific
// registers with their fields, the CPUID leaf of the turbo feature and the
// graphics ratio window. Read and written through hw.h (ReadMsr, WriteMsr,
// CpuId, ReadPhysByte); the overclocking mailbox MSR is in oc_mailbox.h.
#pragma once

#include <stdint.h>

#include "platform/prym.h"

// clang-format off
constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
#define   PLATFORM_INFO_MAX_NON_TURBO_RATIO(v) (uint8_t((v) >> 8))
constexpr uint64_t   PLATFORM_INFO_TURBO_LIMITS_SETTABLE = 1ull << 28;  // the turbo ratio limits can be programmed
constexpr uint32_t MSR_FLEX_RATIO = 0x194;
#define   FLEX_RATIO_RATIO(v) (uint8_t((v) >> 8))
#define   FLEX_RATIO_OC_BINS(v) (uint32_t((v) >> 17) & 7u)
constexpr uint32_t   FLEX_RATIO_OC_BINS_UNLIMITED = 7;
constexpr uint32_t MSR_MISC_ENABLE = 0x1A0;
constexpr uint64_t   MISC_ENABLE_TURBO_DISABLED = 1ull << 38;
constexpr uint32_t MSR_TURBO_RATIO_LIMIT = 0x1AD;                   // byte k: performance-core slot k
constexpr uint32_t MSR_RING_RATIO_LIMIT = 0x620;
#define   RING_RATIO_LIMIT_MAX(v) (uint32_t(v) & 0x7Fu)
constexpr uint32_t   RING_RATIO_LIMIT_FIELDS_CLEAR = 0xFFFF8080u;   // keeps all but both ratio fields
#define   RING_RATIO_LIMIT_FIELDS(r) ((uint32_t(r) & 0x7Fu) | (uint32_t(r) & 0x7Fu) << 8)
constexpr uint32_t MSR_EFF_TURBO_RATIO_LIMIT = 0x650;               // byte k: efficient-core slot k
// both turbo ratio limit MSRs
#define   TURBO_RATIO_LIMIT_SLOT(v, k) (uint8_t((v) >> (8 * (k))))
#define   TURBO_RATIO_LIMIT_SLOT_MASK(k) (0xFFull << (8 * (k)))

constexpr uint32_t CPUID_POWER_MANAGEMENT = 6;
constexpr uint32_t   CPUID_POWER_MANAGEMENT_TURBO = 1u << 1;         // EAX

// The integrated graphics' ratio window in physical memory.
constexpr PRYM_PHYS GRAPHICS_RATIO_LIMIT = 0xFEDC5994u;              // read and written
constexpr uint8_t    GRAPHICS_RATIO_NO_LIMIT = 0xFF;
constexpr PRYM_PHYS GRAPHICS_RATIO_MAX = 0xFEDC5998u;
// clang-format on
