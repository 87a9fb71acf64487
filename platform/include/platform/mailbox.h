// The firmware-variable mailbox: a 1-, 2- or 4-byte field of a UEFI variable
// is read or written by copying a request block to the start of a buffer that
// the firmware publishes in its DSDT as the named object "RAMB", then raising
// a software SMI with the value 0x90 on the FADT's SMI command port.
//
// One static request block; the discoveries (mailbox address, SMI port) are
// cached once found. Only one thread may use the mailbox at a time, and it does
// not take the global lock itself.
//
// Results: a get answers the field's value, 0 when the request did not reach
// the firmware. A set answers 0 when the firmware took it; ERR_MAP_FAILED
// (platform/hw.h) when the request did not reach the firmware (no "RAMB", a
// window that cannot be mapped, no SMI command port); the firmware's error
// status (VAR_STATUS_ERROR set) when it refused the request.
#pragma once

#include <stdint.h>

constexpr uint32_t VAR_CMD_GET = 0x80000006u;
constexpr uint32_t VAR_CMD_SET = 0x80000007u;
constexpr uint8_t SMI_MAILBOX_VALUE = 0x90;
// The firmware's answer to a request it could not serve (no such variable, a
// field that does not lie inside it, a width other than 1, 2 or 4): Command
// comes back replaced by an error status, a value with this bit set other than
// the command sent. A request it served keeps its Command word.
constexpr uint32_t VAR_STATUS_ERROR = 0x80000000u;
// Whether the Command word found after the SMI says the firmware refused the
// request sent with command.
constexpr bool VariableRequestRefused(uint32_t command, uint32_t answer) {
    return answer != command && (answer & VAR_STATUS_ERROR) != 0;
}
// Units of a variable name that the request block holds (the rest of the
// 240-byte name field stays zero, so the name is always terminated).
constexpr uint32_t VARIABLE_NAME_MAX_UNITS = 119;
// The window mapped at the mailbox buffer.
constexpr uint32_t MAILBOX_WINDOW_SIZE = 0x10000;

// The 272-byte request block, all fields little-endian.
struct VARIABLE_REQUEST {
    uint32_t Offset;     // byte offset of the field in the variable
    uint32_t Size;       // field width: 1, 2 or 4
    uint32_t Data;       // get: 0 going in, the value coming back; set: the value
    uint32_t Command;    // VAR_CMD_GET or VAR_CMD_SET
    uint8_t Guid[16];    // vendor GUID, UEFI layout
    uint16_t Name[120];  // UTF-16LE name, zero-filled
};
static_assert(sizeof(VARIABLE_REQUEST) == 272, "the request block is 272 bytes");

// A 16-byte GUID in the UEFI layout (32-, 16-, 16-bit little-endian fields,
// then 8 bytes).
struct EFI_GUID_BYTES {
    uint8_t bytes[16];
};

// Physical address of the firmware's mailbox buffer, or 0xFFFFFFFF.
uint32_t FindMailboxBuffer();

// The field's value, 0 when the request did not reach the firmware. The GUID
// travels as its 16 bytes.
uint32_t GetFirmwareVariable(const char16_t* name, EFI_GUID_BYTES guid, uint32_t offset, uint32_t size);
// Writes the field: 0, ERR_MAP_FAILED or the firmware's error status (see the
// results above). The window stays mapped over the SMI, so that the firmware's
// answer is read without a second mapping.
uint32_t SetFirmwareVariable(const char16_t* name, EFI_GUID_BYTES guid, uint32_t offset, uint32_t size, uint32_t value);

// The request block as the last call left it (after a get, with the answer).
const VARIABLE_REQUEST& LastVariableRequest();

// For tests on a fresh simulated board: forget the mailbox discoveries.
void ResetMailboxCache();
