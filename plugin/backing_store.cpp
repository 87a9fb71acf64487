// Backing stores: firmware-variable fields and CMOS bits.
#include "plugin/backing_store.h"

#include "platform/cmos.h"
#include "platform/hw.h"
#include "platform/mailbox.h"

// Gives cached items two kinds of storage: a field at an offset in a firmware variable, and a few
// bits of one CMOS byte. ReadRaw extracts the field, WriteRaw stores it, and FieldValue cuts a
// value down to the bits the field can hold.
C_NVRAM_ITEM::C_NVRAM_ITEM(const ITEM_INFO& info, const char16_t* name_, const EFI_GUID_BYTES* guid_, uint32_t size_,
                           uint32_t offset_)
    : C_CACHED_ITEM(info), guid(guid_), name(name_), offset(offset_), size(size_) {}

C_NVRAM_ITEM::C_NVRAM_ITEM(const ITEM_INFO& info, const NVRAM_BINDING& binding, uint32_t size_, uint32_t offset_)
    : C_NVRAM_ITEM(info, binding.name, binding.guid, size_, offset_) {}

namespace {

// The bits of a field of size bytes (1, 2, else the whole word).
uint32_t FieldBits(uint32_t v, uint32_t size) {
    if (size == 1) return v & 0xFF;
    if (size == 2) return v & 0xFFFF;
    return v;
}

}  // namespace

void C_NVRAM_ITEM::ReadRaw(int32_t* out) {
    *out = int32_t(FieldBits(GetFirmwareVariable(name, *guid, offset, size), size));
}

uint32_t C_NVRAM_ITEM::WriteRaw(int32_t value) {
    return SetFirmwareVariable(name, *guid, offset, size, uint32_t(value));
}

// Narrow fields are zero-extended: with size 1, -1 becomes 255, the form ReadRaw yields.
int32_t C_NVRAM_ITEM::FieldValue(int32_t value) { return int32_t(FieldBits(uint32_t(value), size)); }

C_CMOS_ITEM::C_CMOS_ITEM(const ITEM_INFO& info, uint8_t index_, uint8_t shift_, uint8_t mask_)
    : C_CACHED_ITEM(info), index(index_), mask(mask_), shift(shift_) {}

void C_CMOS_ITEM::ReadRaw(int32_t* out) {
    CmosPorts p = CmosPortsFor(index);
    WritePortByte(p.index, index);
    uint8_t b = ReadPortByte(p.data);
    *out = int32_t((uint32_t(b) >> shift) & mask);
}

uint32_t C_CMOS_ITEM::WriteRaw(int32_t value) {
    CmosPorts p = CmosPortsFor(index);
    // mask is unshifted, so it applies before the shift: mask 3, shift 4 and value 2 give 0x20,
    // and an old byte 0xFF becomes 0xEF.
    uint32_t bits = (uint32_t(value) & mask) << shift;
    WritePortByte(p.index, index);
    // The index written above serves both this read and the write below, so no other index write
    // may come between.
    uint8_t b = ReadPortByte(p.data);
    WritePortByte(p.data, ((b & ~(uint32_t(mask) << shift)) | bits) & 0xFF);
    return 0;
}

int32_t C_CMOS_ITEM::FieldValue(int32_t value) { return int32_t(uint32_t(value) & mask); }
