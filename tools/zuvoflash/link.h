// What the flash utility drives: the update module (its seventeen data
// exports and five functions) and the simulated board it runs on (the C API
// of the simulated PRYM.dll). Natively both are linked in; under Windows
// both are found by name in the loaded DLLs (link_windows.cpp).
#pragma once

#include <stdint.h>

#include <string>

#include "sim/board_api.h"
#include "sim/flash_api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ZF_CDECL __attribute__((cdecl))
#else
#define ZF_CDECL
#endif

namespace zuvoflash {

struct ModuleApi {
    // Data exports.
    char* mb;             // char[32]
    char* customer;       // char[8]
    char* major_version;  // char[4]
    char* minor_version;  // char[4]
    uint32_t* hardware_compatible_version;
    uint32_t* flash_size;
    char* date;  // char[12]
    uint32_t* caller_id;
    char* model_string;  // char[32]
    uint32_t* systemflag;
    uint32_t* pmbase;
    uint32_t* a_s5_pkg;
    uint32_t* logo;
    uint8_t* product;
    uint32_t* boot_block_version;
    uint32_t* block_count;
    char* message;  // char[128]
    // Functions.
    uint32_t(ZF_CDECL* check_bios_sw_version)(void);
    uint32_t(ZF_CDECL* pre_check)(int32_t kind, int32_t* result);
    uint32_t(ZF_CDECL* get_bios_image)(uint8_t* buffer, uint32_t* size);
    uint32_t(ZF_CDECL* check_bios_image)(uint8_t* capsule, uintptr_t callback, uint32_t flags);
    uint32_t(ZF_CDECL* update_bios_firmware)(uint8_t* capsule, uintptr_t callback, uint32_t flags);
};

struct SimApi {
    void(SIM_CDECL* reset)(void);
    int(SIM_CDECL* install)(uint32_t flags);
    int(SIM_CDECL* flash_load)(const uint8_t* image, uint32_t size);
    int(SIM_CDECL* flash_load_file)(const char* path);
    int(SIM_CDECL* flash_save_file)(const char* path);
    int(SIM_CDECL* flash_read)(uint32_t offset, uint8_t* out, uint32_t count);
    int(SIM_CDECL* fault)(uint32_t kind, uint32_t value);
    int(SIM_CDECL* counters)(SimFlashCounters* out);
    void(SIM_CDECL* on_progress)(SimProgressHook hook, void* context);
    int(SIM_CDECL* variables_load_file)(const char* path);
    int(SIM_CDECL* variables_save_file)(const char* path);
    uint32_t(SIM_CDECL* variable_get)(const char16_t* name, const uint8_t guid[16], uint8_t* out, uint32_t max,
                                      uint32_t* attributes);
    int(SIM_CDECL* image_build)(uint8_t* image, uint32_t size, uint32_t version, uint32_t board_data);
    // Puts the simulator's firmware-table service into the process, where the
    // operating system's answers nothing for 'ACPI' (null: not needed).
    int(SIM_CDECL* table_service)(int on);
    // The board state file's content (sim/board_api.h).
    uint32_t(SIM_STATE_CDECL* save_state)(uint8_t* out, uint32_t max, uint64_t wall_ms);
    int(SIM_STATE_CDECL* load_state)(const uint8_t* data, uint32_t size, uint64_t wall_ms, char* error,
                                     uint32_t error_max);
};

// Finds the module (path: the DLL to load; natively ignored, the module is
// linked in) and the simulator. False with a message when anything is missing.
bool BindModule(const std::string& path, ModuleApi* api, std::string* error);
bool BindSimulator(SimApi* api, std::string* error);
// Which module the utility drives, for the banner.
std::string ModuleDescription(const std::string& path);
// The default module file of this build, and the default board file (the
// tools' shared one, tools::DefaultBoardFile).
std::string DefaultModulePath();
std::string DefaultBoardPath(const char* argv0);

}  // namespace zuvoflash
