// The firmware-variable mailbox over the DSDT object "RAMB" and SMI 0x90.
#include "platform/mailbox.h"

#include "platform/acpi.h"
#include "platform/bytes.h"
#include "platform/hw.h"

namespace {

constexpr uint32_t kFadtMapSize = 127;
constexpr uint32_t kDsdtHeaderMapSize = 44;
constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint32_t kCommandOffset = 12;  // VARIABLE_REQUEST.Command
static_assert(__builtin_offsetof(VARIABLE_REQUEST, Command) == kCommandOffset, "Command is bytes 12-15");

VARIABLE_REQUEST g_request;
uint32_t g_mailbox_address = 0;
uint16_t g_smi_port = 0;

void FillRequest(const char16_t* name, EFI_GUID_BYTES guid, uint32_t offset, uint32_t size, uint32_t data,
                 uint32_t command) {
    g_request.Offset = offset;
    g_request.Size = size;
    g_request.Data = data;
    g_request.Command = command;
    FillBytes(g_request.Guid, 0, sizeof g_request.Guid + sizeof g_request.Name);
    CopyBytes(g_request.Guid, guid.bytes, sizeof g_request.Guid);
    // A longer name is cut so that at least one zero unit terminates it.
    uint32_t units = WideLength(name);
    if (units > VARIABLE_NAME_MAX_UNITS) units = VARIABLE_NAME_MAX_UNITS;
    CopyBytes(g_request.Name, name, 2 * units);
}

// Copies the request block to (to_firmware) or from the start of the mailbox
// window; false when the buffer is unknown or cannot be mapped.
bool TransferRequest(bool to_firmware) {
    uint32_t address = FindMailboxBuffer();
    if (address == kNotFound) return false;
    PRYM_HANDLE handle = 0;
    uint8_t* window = MapPhysical(address, MAILBOX_WINDOW_SIZE, &handle);
    if (!window) return false;
    if (to_firmware)
        CopyBytes(window, &g_request, sizeof g_request);
    else
        CopyBytes(&g_request, window, sizeof g_request);
    UnmapPhysical(handle, window);
    return true;
}

// Sends the request block and, when it reached the buffer, raises the SMI.
// True when the block reached the buffer.
bool SendRequest() {
    if (!TransferRequest(true)) return false;
    if (g_smi_port != 0) WritePortByte(g_smi_port, SMI_MAILBOX_VALUE);
    return true;
}

}  // namespace

void ResetMailboxCache() {
    g_mailbox_address = 0;
    g_smi_port = 0;
    FillBytes(&g_request, 0, sizeof g_request);
}

const VARIABLE_REQUEST& LastVariableRequest() { return g_request; }

uint32_t FindMailboxBuffer() {
    if (g_mailbox_address != 0 && g_smi_port != 0) return g_mailbox_address;

    uint32_t fadt_address = FindAcpiTable(ACPI_SIG_FACP);
    if (!fadt_address) return kNotFound;
    PRYM_HANDLE handle = 0;
    uint8_t* fadt = MapPhysical(fadt_address, kFadtMapSize, &handle);
    if (!fadt) return kNotFound;
    g_smi_port = uint16_t(LoadDword(fadt + FADT_SMI_CMD));
    uint32_t dsdt_address = LoadDword(fadt + FADT_DSDT);
    UnmapPhysical(handle, fadt);

    uint8_t* dsdt = MapPhysical(dsdt_address, kDsdtHeaderMapSize, &handle);
    if (!dsdt) return kNotFound;
    uint32_t length = LoadDword(dsdt + ACPI_HEADER_LENGTH);
    UnmapPhysical(handle, dsdt);
    dsdt = MapPhysical(dsdt_address, length, &handle);
    if (!dsdt) return kNotFound;

    // "RAMB" is looked for by its characters alone, in the AML after the
    // table header: header bytes (the OEM table id above all) are no name.
    uint32_t result = kNotFound;
    if (length > ACPI_HEADER_SIZE && FindAmlNameValue(dsdt + ACPI_HEADER_SIZE, length - ACPI_HEADER_SIZE, "RAMB",
                                                      AmlName::CharactersOnly, &g_mailbox_address))
        result = g_mailbox_address;
    UnmapPhysical(handle, dsdt);
    return result;
}

uint32_t GetFirmwareVariable(const char16_t* name, EFI_GUID_BYTES guid, uint32_t offset, uint32_t size) {
    FillRequest(name, guid, offset, size, 0, VAR_CMD_GET);
    // Only a block that went out has an answer to read back. When it did not
    // (no buffer, or a window that could not be mapped just then), what the
    // buffer holds belongs to an earlier request; the block keeps the 0
    // written above.
    if (SendRequest()) TransferRequest(false);
    return g_request.Data;
}

uint32_t SetFirmwareVariable(const char16_t* name, EFI_GUID_BYTES guid, uint32_t offset, uint32_t size,
                             uint32_t value) {
    FillRequest(name, guid, offset, size, value, VAR_CMD_SET);
    uint32_t address = FindMailboxBuffer();
    if (address == kNotFound) return ERR_MAP_FAILED;
    PRYM_HANDLE handle = 0;
    uint8_t* window = MapPhysical(address, MAILBOX_WINDOW_SIZE, &handle);
    if (!window) return ERR_MAP_FAILED;
    CopyBytes(window, &g_request, sizeof g_request);
    // Without an SMI port the block waits in the buffer unseen.
    uint32_t result = ERR_MAP_FAILED;
    if (g_smi_port != 0) {
        WritePortByte(g_smi_port, SMI_MAILBOX_VALUE);
        uint32_t answer = LoadDword(window + kCommandOffset);
        result = VariableRequestRefused(VAR_CMD_SET, answer) ? answer : 0;
    }
    UnmapPhysical(handle, window);
    return result;
}
