// The two backing stores of cached items: a 1-, 2- or 4-byte field of a UEFI
// firmware variable (through the firmware-variable mailbox) and bits of a CMOS
// byte. Both keep the cache rules of C_CACHED_ITEM and only supply ReadRaw and
// WriteRaw; group classes derive from them and override where they do more.
#pragma once

#include <stdint.h>

#include "plugin/item.h"
#include "plugin/variables.h"

class C_NVRAM_ITEM : public C_CACHED_ITEM {
public:
    // A field of the variable name under guid; both point at constant data.
    C_NVRAM_ITEM(const ITEM_INFO& info, const char16_t* name, const EFI_GUID_BYTES* guid, uint32_t size,
                 uint32_t offset);
    // A field of one of the shared variables (plugin/variables.h).
    C_NVRAM_ITEM(const ITEM_INFO& info, const NVRAM_BINDING& binding, uint32_t size, uint32_t offset);

    // The field through the mailbox, masked to its width; 0 when the request
    // did not reach the firmware.
    void ReadRaw(int32_t* out) override;
    // The whole value with the field's size: 0 when the firmware took it,
    // else the mailbox's error code (platform/mailbox.h).
    uint32_t WriteRaw(int32_t value) override;
    // value masked to the field's width, as the firmware stores it.
    int32_t FieldValue(int32_t value) override;

protected:
    const EFI_GUID_BYTES* guid;
    const char16_t* name;
    uint32_t offset;  // byte offset of the field inside the variable
    uint32_t size;    // field width: 1, 2 or 4
};

class C_CMOS_ITEM : public C_CACHED_ITEM {
public:
    // index bit 7 selects the upper bank (platform/cmos.h).
    C_CMOS_ITEM(const ITEM_INFO& info, uint8_t index, uint8_t shift, uint8_t mask);

    // (byte >> shift) & mask.
    void ReadRaw(int32_t* out) override;
    // Read-modify-write of the bits mask << shift; always 0.
    uint32_t WriteRaw(int32_t value) override;
    // value & mask.
    int32_t FieldValue(int32_t value) override;

protected:
    uint8_t index;
    uint8_t mask;
    uint8_t shift;
};
