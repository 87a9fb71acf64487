// The records that cross the host boundary: the item descriptor ITEM_INFO and
// the host's status record ITEM_STATUS, the item callbacks and their constants.
// The 32-bit plug-in hands the host exactly 40 and 32 bytes; in the native
// build pointers are 64-bit and both records are larger.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ITEM_CDECL __attribute__((cdecl))
#define ITEM_STDCALL __attribute__((stdcall))
#else
#define ITEM_CDECL
#define ITEM_STDCALL
#endif

// Item identifier 0xGGTTIIII: group, type, index. Compared as a whole.
typedef uint32_t ITEM_ID;

// Id of a group's header item: 0xGG0600A0.
#define ITEM_GROUP_HEADER_ID(group) ((uint32_t(group) << 24) | 0x000600A0u)

// Flags bits.
#define ITEM_FLAG_INTERNAL 0x04000000u  // built and kept, not registered with the host
// Flags bits for the host, passed on unchanged; what it makes of them is its own.
constexpr uint32_t ITEM_FLAG_FIXED = 0x40000000u;     // shown read-only: headers, constants, selectors
constexpr uint32_t ITEM_FLAG_READING = 0x20000000u;   // a live reading of the board
constexpr uint32_t ITEM_FLAG_HARDWARE = 0x08000000u;  // reaches a chip or regulator directly

// ITEM_INFO.Min: the host's scale code in the top byte, the number (24 bits,
// two's complement where negative) below it.
#define ITEM_MIN_NUMBER_MASK 0x00FFFFFFu
constexpr int32_t ItemMin(uint8_t scale, int32_t number) {
    return int32_t(uint32_t(scale) << 24 | (uint32_t(number) & ITEM_MIN_NUMBER_MASK));
}
// The number of a Min word without its scale code (not sign-extended).
constexpr int32_t ItemMinNumber(int32_t min) { return int32_t(uint32_t(min) & ITEM_MIN_NUMBER_MASK); }

// ITEM_STATUS.Status values.
#define ITEM_STATUS_FAILED 0
#define ITEM_STATUS_OK 1
#define ITEM_STATUS_UNSUPPORTED 2
#define ITEM_STATUS_DEFAULT 0x20  // or-ed onto OK: the value equals ITEM_INFO.Value
#define ITEM_STATUS_BUFFER_TOO_SMALL 0x40
#define ITEM_STATUS_INVALID (-1)  // preset by the wrappers; still there means no status was set

// ITEM_STATUS.operation bits.
#define ITEM_OP_STORE 0x1u  // write the value to the backing store
#define ITEM_OP_APPLY 0x2u  // program the hardware now

struct ITEM_INFO {
    uint32_t Id;
    const char* Name;  // null for group headers and some general items
    uint32_t Flags;
    int32_t Value;  // default / constant value
    int32_t Min;    // value of index 0 (top byte may carry a scale code)
    int32_t Step;
    int32_t Count;               // number of selectable values
    const char* const* Options;  // Count option names for list items, else null
    int32_t Low;                 // monitor items: display range
    int32_t High;
};

struct ITEM_STATUS {
    int32_t Status;
    uint32_t reserved1;
    int32_t value;
    uint32_t operation;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t BufferSize;
    void* Buffer;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ITEM_INFO) == 40, "ITEM_INFO is ten 32-bit words");
static_assert(sizeof(ITEM_STATUS) == 32, "ITEM_STATUS is eight 32-bit words");
static_assert(__builtin_offsetof(ITEM_INFO, Options) == 28, "Options is word 7");
static_assert(__builtin_offsetof(ITEM_INFO, High) == 36, "High is word 9");
static_assert(__builtin_offsetof(ITEM_STATUS, value) == 8, "value is word 2");
static_assert(__builtin_offsetof(ITEM_STATUS, operation) == 12, "operation is word 3");
static_assert(__builtin_offsetof(ITEM_STATUS, BufferSize) == 24, "BufferSize is word 6");
static_assert(__builtin_offsetof(ITEM_STATUS, Buffer) == 28, "Buffer is word 7");
#endif

// ---- host buffers: ITEM_STATUS.Buffer of the items that exchange one ----
// Every list of 32-bit words the host and the plug-in exchange ends with this
// word; an empty slot of a fan source list holds it too.
constexpr uint32_t FAN_SOURCE_END = 0xFFFFFFFFu;

// CPU internal voltage items: a table of three sub-items, then the end key.
// One sub-setting, shaped like the first seven words of ITEM_INFO with the
// current index in place of the name.
struct SUB_ITEM_INFO {
    uint32_t Key;
    uint32_t Current;
    uint32_t Flags;
    int32_t Value;
    int32_t Min;
    int32_t Step;
    int32_t Count;
};
// One entry of the host's write list, which ends with Key SUB_KEY_END.
struct SUB_ITEM_VALUE {
    uint32_t Key;
    uint32_t value;
};
constexpr uint32_t SUB_KEY_OFFSET = 0;
constexpr uint32_t SUB_KEY_TARGET = 1;
constexpr uint32_t SUB_KEY_MODE = 2;
constexpr uint32_t SUB_KEY_END = 0xFFFFFFFFu;

constexpr uint32_t INTERNAL_VOLTAGE_SUB_ITEMS = 3;
// Three records and the end word: 22 words, 88 bytes.
constexpr uint32_t INTERNAL_VOLTAGE_TABLE_WORDS = INTERNAL_VOLTAGE_SUB_ITEMS * 7 + 1;
constexpr uint32_t INTERNAL_VOLTAGE_TABLE_SIZE = INTERNAL_VOLTAGE_TABLE_WORDS * 4;
static_assert(sizeof(SUB_ITEM_INFO) == 28, "SUB_ITEM_INFO is seven words");
static_assert(SUB_KEY_END == FAN_SOURCE_END, "one end word for every list");

// Fan switch items: a request is two bytes of the buffer, byte 0 the enable,
// byte 1 the mode; the item tells the host its record takes 18 bytes.
constexpr uint32_t FAN_SWITCH_REQUEST_BYTES = 2;
constexpr uint32_t FAN_SWITCH_BUFFER_SIZE = 18;

// "does pmic exist": one presence byte per DRAM module (1 present, 0 not).
constexpr uint32_t PMIC_PRESENCE_BYTES = 4;

// One of an item's three host callbacks: info (40 bytes of host memory),
// read and write (the host's ITEM_STATUS).
typedef void(ITEM_CDECL* ItemCallback)(void* argument);
