// Module-wide state and the plumbing the flash, capsule and variable services
// share: buffers that are either the firmware's (only mapped) or our own
// (allocated and mapped), the DSDT name look-up, and the SMI trigger.
#include "flashmod/module_state.h"

#include <type_traits>

#include "flashmod/flash_service.h"
#include "flashmod/ports.h"
#include "flashmod/smi_commands.h"
#include "platform/acpi.h"
#include "platform/bytes.h"

namespace flashmod {

// A trivial type has no constructor to run, so the byte-wise zeroing in flashmod_reset_for_test is
// a valid way back to the load state.
static_assert(std::is_trivial<ModuleState>::value, "module state must be plain zero-initialised storage");

ModuleState g_module;

// Copies at most kMessageSize - 1 characters, so the terminator always has room; a longer text is
// cut and null gives an empty message.
void set_message(const char* text) {
    uint32_t i = 0;
    if (text) {
        for (; i + 1 < kMessageSize && text[i] != 0; ++i) ZUVO_message[i] = text[i];
    }
    ZUVO_message[i] = 0;
}

// Writes *range only on success, so a failed attempt leaves nothing new for release_mapping to
// undo.
static bool map_range(MappedRange* range, PRYM_PHYS phys, uint32_t length) {
    PRYM_HANDLE handle = 0;
    uint8_t* linear = MapPhysToLin(phys, length, &handle);
    if (!linear) return false;
    range->handle = handle;
    range->linear = linear;
    return true;
}

// The fields are cleared so that a second call finds linear null and unmaps nothing.
void release_mapping(MappedRange* range) {
    if (range->linear) UnmapPhysicalMemory(range->handle, range->linear);
    range->handle = 0;
    range->linear = nullptr;
}

bool alloc_and_map(PhysBuffer* buffer, uint32_t length) {
    PRYM_HANDLE handle = 0;
    PRYM_PHYS phys = AllocatePhysMemory(length, &handle);
    if (phys == 0) return false;
    buffer->phys = phys;
    buffer->alloc_handle = handle;
    // Set before the mapping is tried: if that fails, release_buffer frees the memory only because
    // of this flag.
    buffer->allocated = true;
    if (!map_range(&buffer->map, phys, length)) {
        release_buffer(buffer);
        return false;
    }
    return true;
}

// The caller fills in phys first, and 0 counts as no address. Clearing allocated keeps
// release_buffer from freeing memory that belongs to the firmware.
bool map_existing(PhysBuffer* buffer, uint32_t length) {
    if (buffer->phys == 0) return false;
    buffer->allocated = false;
    return map_range(&buffer->map, buffer->phys, length);
}

void release_buffer(PhysBuffer* buffer) {
    release_mapping(&buffer->map);
    if (buffer->allocated) FreePhysMemory(buffer->alloc_handle);
    buffer->phys = 0;
    buffer->alloc_handle = 0;
    buffer->allocated = false;
}

// Goes from the FADT to the DSDT to the named block, keeping each step's mapping in *out. After a
// failure the earlier steps stay there until release_discovery.
bool discover_dsdt_block(const char* name, uint32_t block_size, DsdtDiscovery* out) {
    // The FADT is fetched into a physically contiguous buffer of our own.
    if (!alloc_and_map(&out->fadt, kAcpiTableBufferSize)) return false;
    if (!GetAcpiTable(ACPI_SIG_FACP, out->fadt.map.linear, kAcpiTableBufferSize)) return false;
    const uint32_t dsdt = LoadDword(out->fadt.map.linear + FADT_DSDT);
    // The header is mapped alone first, because the length needed to map the whole table is read
    // from it.
    if (!map_range(&out->dsdt_header, dsdt, ACPI_HEADER_SIZE)) return false;
    const uint32_t length = LoadDword(out->dsdt_header.linear + ACPI_HEADER_LENGTH);
    if (length == 0 || !map_range(&out->dsdt, dsdt, length)) return false;

    // The name after the AML NameOp 0x08.
    uint32_t block = 0;
    if (!FindAmlNameValue(out->dsdt.linear, length, name, AmlName::WithNameOp, &block)) return false;
    // The value found under the name is itself the physical address of the block.
    return map_range(&out->block, block, block_size);
}

void release_discovery(DsdtDiscovery* discovery) {
    release_mapping(&discovery->block);
    release_mapping(&discovery->dsdt);
    release_mapping(&discovery->dsdt_header);
    release_buffer(&discovery->fadt);
}

// Stops at the first failure and leaves the earlier slots set up; the caller has to release them.
bool setup_buffers(const BufferSlot* slots, uint32_t count, const uint8_t* block) {
    for (uint32_t i = 0; i < count; ++i) {
        PhysBuffer* buffer = slots[i].buffer;
        bool ok;
        if (block) {
            // The block holds 32-bit physical addresses: for block_offset 20 (kAsfhLoad), bytes 20
            // to 23 give the load buffer's.
            buffer->phys = LoadDword(block + slots[i].block_offset);
            ok = map_existing(buffer, slots[i].size);
        } else {
            ok = alloc_and_map(buffer, slots[i].size);
        }
        if (!ok) return false;
    }
    return true;
}

// Slots that setup_buffers never reached may be passed too: a zeroed buffer has nothing to unmap
// or free.
void release_buffers(const BufferSlot* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) release_buffer(slots[i].buffer);
}

void raise_smi(uint8_t value, const SMI_REG_BLOCK& regs) { SetPortValReg(kSmiPort, value, 1, regs); }

#if !defined(_WIN32)
void reset_descriptor_for_test();

void flashmod_reset_for_test() {
    // Bytes, not members: padding included, as at load.
    FillBytes(&g_module, 0, sizeof g_module);
    // The descriptor exports live outside g_module, so the zeroing above does not reach them.
    reset_descriptor_for_test();
}
#endif

}  // namespace flashmod
