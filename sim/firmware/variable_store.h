// The board firmware's UEFI variable store: variables named by a UTF-16 name
// and a vendor GUID, each holding attributes and bytes.
//
// One store per board. Every firmware service that reads or writes variables
// serves this same store: the firmware-variable mailbox (SMI 0x90) and the
// update module's SMI variable service. Tests and tools seed it and look at it
// directly.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

// A GUID in the UEFI byte layout (32-, 16-, 16-bit little-endian fields, then
// eight bytes).
struct FirmwareGuid {
    uint8_t bytes[16] = {};
    bool operator==(const FirmwareGuid& o) const;
    bool operator!=(const FirmwareGuid& o) const { return !(*this == o); }
};

// From the registry form "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9" (braces
// allowed); false on a malformed text.
bool ParseGuid(const std::string& text, FirmwareGuid* out);
// The same, for texts known to be well-formed (aborts otherwise).
FirmwareGuid Guid(const std::string& text);
// The registry form, upper case, without braces.
std::string FormatGuid(const FirmwareGuid& guid);

// ASCII to UTF-16 and back (other characters become '?').
std::u16string Utf16(const std::string& ascii);
std::string Ascii(const std::u16string& name);
// A name read from a zero-padded UTF-16LE field of at most max_units units.
std::u16string NameFromField(const uint8_t* field, size_t max_units);

// Non-volatile, boot-service and run-time access.
constexpr uint32_t kDefaultVariableAttributes = 0x7;

struct Variable {
    std::u16string name;
    FirmwareGuid guid;
    uint32_t attributes = kDefaultVariableAttributes;
    std::vector<uint8_t> data;
};

struct VariableStoreCounters {
    uint64_t gets = 0, sets = 0, deletes = 0;    // whole variables
    uint64_t field_reads = 0, field_writes = 0;  // fields that were served
    uint64_t misses = 0;                         // requests for a variable or field that does not exist
};

class VariableStore {
public:
    // ---- whole variables ----
    // Null when there is no such variable.
    const Variable* Find(const std::u16string& name, const FirmwareGuid& guid) const;
    bool Get(const std::u16string& name, const FirmwareGuid& guid, std::vector<uint8_t>* data,
             uint32_t* attributes = nullptr);
    // Creates or replaces the variable.
    void Set(const std::u16string& name, const FirmwareGuid& guid, std::vector<uint8_t> data,
             uint32_t attributes = kDefaultVariableAttributes);
    bool Delete(const std::u16string& name, const FirmwareGuid& guid);
    void Clear() {
        variables_.clear();
        Changed();
    }
    // In creation order (an enumeration service walks this).
    const std::vector<Variable>& variables() const { return variables_; }

    // ---- fields: 1, 2 or 4 bytes, little-endian, inside an existing variable ----
    // False (value untouched) for another size, a missing variable or a field
    // that does not lie inside it. Writes never grow a variable.
    bool ReadField(const std::u16string& name, const FirmwareGuid& guid, uint32_t offset, uint32_t size,
                   uint32_t* value);
    bool WriteField(const std::u16string& name, const FirmwareGuid& guid, uint32_t offset, uint32_t size,
                    uint32_t value);

    // ---- persistence (a tool's board that survives runs) ----
    bool SaveFile(const std::string& path, std::string* error = nullptr) const;
    // Replaces the content; false (content unchanged) on a missing or bad file.
    bool LoadFile(const std::string& path, std::string* error = nullptr);

    // Every variable, in creation order (a board state file).
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

    VariableStoreCounters counters;
    // Called after every change of a variable (the firmware writing its
    // store into the flash, firmware/nvram.h); empty: nothing.
    std::function<void()> on_change;

private:
    void Changed() {
        if (on_change) on_change();
    }
    Variable* FindMutable(const std::u16string& name, const FirmwareGuid& guid);
    std::vector<Variable> variables_;
};

// The board's store, created on first use.
VariableStore* InstallVariableStore(Board& board);
// The board's store, or null when none was installed.
VariableStore* FindVariableStore(Board& board);

}  // namespace sim
