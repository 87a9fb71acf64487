// The processor's overclocking mailbox behind MSR 0x150: one request at a
// time, a command with two parameter bytes and a data word, answered with a
// completion code and a data word. On top of the request: the records that
// travel through it (capabilities, V/F settings, FIVR configuration) and the
// two millivolt conversions their packing needs.
//
// Results: 0 success; OC_MAILBOX_TYPE_NOT_SERVED for a mailbox type other
// than OC_MAILBOX_TYPE_MSR (the MSR untouched); OC_MAILBOX_INCONSISTENT when
// both halves of the response changed between the first and the check read;
// OC_MAILBOX_TIMEOUT when the mailbox stayed busy before the request (nothing
// written). The completion code (0 = success) comes back separately through
// an out-parameter; the record reads update their record only when both the
// result and the completion code are 0. Nothing here traces.
#pragma once

#include <stdint.h>

#include "platform/status.h"

// ---- MSR 0x150 -------------------------------------------------------------
constexpr uint32_t MSR_OC_MAILBOX = 0x150;
// Low dword: the data word. High dword: the interface word.
#define OC_MAILBOX_RUN_BUSY (1ull << 63)
// Interface word: command (completion code in a response) in bits 0-7,
// Param1 (domain) in bits 8-15, Param2 (sub-index) in bits 16-23; bit 31 is
// the run/busy bit once the word is in the MSR.
#define OC_IFACE_COMMAND(w) ((w)&0xFFu)
#define OC_IFACE_PARAM1(w) (((w) >> 8) & 0xFFu)
#define OC_IFACE_PARAM2(w) (((w) >> 16) & 0xFFu)
#define OC_IFACE_WORD(command, param1, param2) (uint32_t(command) | uint32_t(param1) << 8 | uint32_t(param2) << 16)
constexpr uint32_t OC_IFACE_RUN_BUSY = 0x80000000u;

// The only mailbox type: this MSR mailbox.
constexpr uint32_t OC_MAILBOX_TYPE_MSR = 2;

// ---- results ----
constexpr uint32_t OC_MAILBOX_TYPE_NOT_SERVED = 1;
constexpr uint32_t OC_MAILBOX_INCONSISTENT = PLATFORM_INVALID_PARAMETER;
constexpr uint32_t OC_MAILBOX_TIMEOUT = PLATFORM_TIMEOUT;

// Idle polls before a request times out, and the pauses of a request.
constexpr uint32_t OC_MAILBOX_IDLE_POLLS = 1000;
constexpr uint32_t OC_MAILBOX_POLL_MS = 1;
constexpr uint32_t OC_MAILBOX_CHECK_MS = 10;

// ---- commands ----
constexpr uint8_t OC_CMD_READ_CAPABILITIES = 0x01;
#define OC_CAPS_RATIO_LIMIT(d) ((d)&0xFFu)
#define OC_CAPS_RATIO_OVERCLOCKABLE(d) (((d) >> 8) & 1u)
constexpr uint8_t OC_CMD_READ_VF = 0x10;
constexpr uint8_t OC_CMD_WRITE_VF = 0x11;
// V/F data word.
#define OC_VF_MAX_RATIO_MASK 0x000000FFu
#define OC_VF_TARGET_SHIFT 8
#define OC_VF_TARGET_MASK 0xFFFu
#define OC_VF_MODE_SHIFT 20
#define OC_VF_OFFSET_SHIFT 21
#define OC_VF_OFFSET_MASK 0x7FFu
constexpr uint8_t OC_CMD_READ_FIVR = 0x14;
constexpr uint8_t OC_CMD_WRITE_FIVR = 0x15;
#define OC_FIVR_FLAG2_SHIFT 2
#define OC_FIVR_FLAG3_SHIFT 3
// Read and write alike: the AVX ratio offset in data bits 9:5.
constexpr uint8_t OC_CMD_AVX_OFFSET = 0x1A;
#define OC_AVX_OFFSET_SHIFT 5
#define OC_AVX_OFFSET_MASK 0x1Fu
#define OC_AVX_OFFSET_FIELD (OC_AVX_OFFSET_MASK << OC_AVX_OFFSET_SHIFT)

// ---- domains (Param1) ----
constexpr uint8_t OC_DOMAIN_CORE = 0;
constexpr uint8_t OC_DOMAIN_GRAPHICS = 1;
constexpr uint8_t OC_DOMAIN_RING = 2;
constexpr uint8_t OC_DOMAIN_SYSTEM_AGENT = 4;
constexpr uint8_t OC_DOMAIN_L2 = 5;

// ---- records ----
#pragma pack(push, 1)
struct OcVfSettings {
    uint8_t MaxOcRatio;
    uint8_t VoltageTargetMode;  // only bit 0 is sent
    uint16_t VoltageTarget;     // millivolts, 0 = none
    int16_t VoltageOffset;      // millivolts
};
// The voltage/frequency record of one domain.
struct VfItem {
    OcVfSettings VfSettings;
    uint8_t SubIndex;  // Param2
    uint8_t Domain;    // Param1
};
struct OcCapabilities {
    uint8_t RatioLimit;          // out
    uint8_t RatioOverclockable;  // out, 0/1
    uint8_t Reserved[2];
    uint8_t Domain;  // in
};
struct FivrConfig {
    uint8_t Flag2;  // data bit 2
    uint8_t Flag3;  // data bit 3
};
#pragma pack(pop)
static_assert(sizeof(VfItem) == 8, "VfItem is 8 bytes");
static_assert(sizeof(OcCapabilities) == 5, "OcCapabilities is 5 bytes");
static_assert(sizeof(FivrConfig) == 2, "FivrConfig is 2 bytes");

// Conversion directions.
constexpr uint8_t OC_MV_TO_COUNTS = 0;  // millivolts to 1/1024 V
constexpr uint8_t OC_COUNTS_TO_MV = 1;

// ---- the protocol ----
// Polls the busy bit (each poll one MSR read and a 1 ms pause) until it is
// clear or OC_MAILBOX_IDLE_POLLS polls have seen it set: 0 or OC_MAILBOX_TIMEOUT.
uint32_t WaitOcMailboxIdle();
// One request: waits for idle, writes data and the interface word with the
// run/busy bit, waits again (outcome ignored), reads the response twice 10 ms
// apart. *completion = the response's completion code; a read's *data = the
// response's data word.
uint32_t WriteOcMailbox(uint32_t type, uint32_t iface, uint32_t data, uint32_t* completion);
uint32_t ReadOcMailbox(uint32_t type, uint32_t iface, uint32_t* data, uint32_t* completion);

// Packs a request for one command into an 8-byte MSR image (data low dword
// first, interface word high): record is an OcCapabilities for 0x01, a VfItem
// for 0x10 and 0x11, a FivrConfig for 0x15 (0x14 reads none). An unknown
// command leaves the image all zero.
void BuildOcRequest(const void* record, uint8_t image[8], uint8_t command);

// millivolts <-> 1/1024 V counts; 0 converts to 0. Another direction leaves
// the target's *out unchanged and the offset's *out 0.
void ConvertTargetVoltage(uint16_t value, uint16_t* out, uint8_t direction);
void ConvertOffsetVoltage(int16_t value, int16_t* out, uint8_t direction);

// ---- record operations ----
uint32_t ReadOcCapabilities(OcCapabilities* caps, uint32_t* completion);
uint32_t ReadVfItem(VfItem* item, uint32_t* completion);
uint32_t WriteVfItem(VfItem item, uint32_t* completion);
uint32_t GetFivrConfig(FivrConfig* config, uint32_t* completion);
uint32_t SetFivrConfig(FivrConfig config, uint32_t* completion);
