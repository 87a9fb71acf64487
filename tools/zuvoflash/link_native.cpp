// Native binding: the module and the simulator are linked into the utility.
#include <string>

#include "flashmod/exports.h"
#include "flashmod/module_state.h"
#include "tools/common/board_state.h"
#include "tools/zuvoflash/link.h"

namespace zuvoflash {

// The values are matched to ModuleApi by position, not by name, so the order must follow the
// struct. Many neighbours share a type, uint32_t* above all, and the compiler accepts them
// swapped. Arrays decay to pointers, while single variables need the &. The path and error
// parameters are unused, as the linker has already resolved every symbol.
bool BindModule(const std::string&, ModuleApi* api, std::string*) {
    *api = ModuleApi{ZUVO_mb,
                     ZUVO_customer,
                     ZUVO_major_version,
                     ZUVO_minor_version,
                     &ZUVO_hardware_compatible_version,
                     &ZUVO_flash_size,
                     ZUVO_date,
                     &ZUVO_caller_id,
                     ZUVO_Model_String,
                     &ZUVO_systemflag,
                     &ZUVO_pmbase,
                     &ZUVO_A_S5_Pkg,
                     &ZUVO_logo,
                     &ZUVO_product,
                     &ZUVO_boot_block_version,
                     &ZUVO_block_count,
                     ZUVO_message,
                     ZUVO_check_bios_sw_version,
                     ZUVO_platform_specific_update_pre_check,
                     ZUVO_get_bios_image,
                     ZUVO_check_bios_image,
                     ZUVO_update_bios_firmware};
    return true;
}

// Also matched by position. The nullptr is table_service, which SimApi documents as null when it
// is not needed, so callers test it before the call.
bool BindSimulator(SimApi* api, std::string*) {
    *api = SimApi{SimBoard_Reset,       SimFirmware_Install,
                  SimFlash_Load,        SimFlash_LoadFile,
                  SimFlash_SaveFile,    SimFlash_Read,
                  SimFlash_Fault,       SimFlash_Counters,
                  SimBoard_OnProgress,  SimVariable_LoadFile,
                  SimVariable_SaveFile, SimVariable_Get,
                  SimImage_Build,       nullptr,
                  SimBoard_SaveState,   SimBoard_LoadState};
    return true;
}

std::string ModuleDescription(const std::string&) { return "update module linked in, on the simulated board"; }

// Empty because no file is loaded; BindModule here ignores the path it is given.
std::string DefaultModulePath() { return ""; }

std::string DefaultBoardPath(const char*) { return tools::DefaultBoardFile(); }

}  // namespace zuvoflash
