// The value of a 32-bit name object in the DSDT's AML: the four name
// characters (after the NameOp 0x08 when the form asks for it), one integer
// prefix byte, which is not examined, then the value.
#include "platform/acpi.h"
#include "platform/bytes.h"

bool FindAmlNameValue(const uint8_t* aml, uint32_t length, const char* name, AmlName form, uint32_t* value) {
    const uint32_t op = form == AmlName::WithNameOp ? 1 : 0;
    const uint32_t at = op + 5;  // the value, from the match's first byte
    if (!aml || !name || length < at + 4) return false;
    for (uint32_t i = 0; i + at + 4 <= length; ++i) {
        if (op && aml[i] != AML_NAME_OP) continue;
        const uint8_t* n = aml + i + op;
        if (n[0] != uint8_t(name[0]) || n[1] != uint8_t(name[1]) || n[2] != uint8_t(name[2]) ||
            n[3] != uint8_t(name[3]))
            continue;
        *value = LoadDword(aml + i + at);
        return true;
    }
    return false;
}
