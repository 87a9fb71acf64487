// The module descriptor: data exports that the flash utility reads by name.
// Strings are NUL-padded to their full width. One list drives both the
// definitions and the native test reset, so the two cannot drift apart.
#include "flashmod/module_state.h"

#define FLASHMOD_DESCRIPTOR(TEXT, WORD, BYTE)                   \
    TEXT(ZUVO_mb, 32, "KV-ORBIT-Z900-M-STUDIO-LANXE")           \
    TEXT(ZUVO_customer, 8, "VEXA")                              \
    TEXT(ZUVO_major_version, 4, "38")                           \
    TEXT(ZUVO_minor_version, 4, "01")                           \
    WORD(ZUVO_hardware_compatible_version, 1)                   \
    WORD(ZUVO_flash_size, 0x01000000)                           \
    TEXT(ZUVO_date, 12, "05/14/2025")                           \
    WORD(ZUVO_caller_id, 0xFFFFFFFF)                            \
    TEXT(ZUVO_Model_String, 32, "KV ORBIT Z900-M STUDIO LANXE") \
    WORD(ZUVO_systemflag, 6)                                    \
    WORD(ZUVO_pmbase, 0x1800)                                   \
    WORD(ZUVO_A_S5_Pkg, 7)                                      \
    WORD(ZUVO_logo, 1)                                          \
    BYTE(ZUVO_product, 0)                                       \
    WORD(ZUVO_boot_block_version, 0)                            \
    WORD(ZUVO_block_count, 0)                                   \
    TEXT(ZUVO_message, 128, "")

#define DEFINE_TEXT(name, width, value) \
    char name[width] = value;           \
    static_assert(sizeof(value) <= width, #name " fits its export");
#define DEFINE_WORD(name, value) uint32_t name = value;
#define DEFINE_BYTE(name, value) uint8_t name = value;

extern "C" {
FLASHMOD_DESCRIPTOR(DEFINE_TEXT, DEFINE_WORD, DEFINE_BYTE)
}

#if !defined(_WIN32)
namespace flashmod {

// Rewrites every descriptor export with its initial value (whole width).
void reset_descriptor_for_test() {
#define RESET_TEXT(name, width, value) \
    for (unsigned i = 0; i < width; ++i) name[i] = i < sizeof(value) ? value[i] : 0;
#define RESET_WORD(name, value) name = value;
#define RESET_BYTE(name, value) name = value;
    FLASHMOD_DESCRIPTOR(RESET_TEXT, RESET_WORD, RESET_BYTE)
}

}  // namespace flashmod
#endif
