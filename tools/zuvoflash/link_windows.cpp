// Windows binding: the real module DLL and the simulated PRYM.dll beside it,
// every export found by name.
#include <windows.h>

#include <string>

#include "tools/common/board_state.h"
#include "tools/zuvoflash/link.h"

namespace zuvoflash {

namespace {

// A missing export adds its name to *missing and leaves *out untouched, so callers can run through
// the whole list and test the string once. Two absent names give "ZUVO_logo, ZUVO_product". The
// target type comes from the field and nothing compares it with the DLL, so a field's declaration
// must match the export exactly.
template <class T>
bool Find(HMODULE dll, const char* name, T* out, std::string* missing) {
    // For a data export this is the address of the variable itself, which is why the fields in
    // ModuleApi are pointers. A write through one changes the module's own variable.
    FARPROC p = GetProcAddress(dll, name);
    if (!p) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
        return false;
    }
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(p));
    return true;
}

}  // namespace

// The library stays loaded after success, because each pointer in *api leads into it.
bool BindModule(const std::string& path, ModuleApi* api, std::string* error) {
    HMODULE dll = LoadLibraryA(path.c_str());
    if (!dll) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    Find(dll, "ZUVO_mb", &api->mb, &missing);
    Find(dll, "ZUVO_customer", &api->customer, &missing);
    Find(dll, "ZUVO_major_version", &api->major_version, &missing);
    Find(dll, "ZUVO_minor_version", &api->minor_version, &missing);
    Find(dll, "ZUVO_hardware_compatible_version", &api->hardware_compatible_version, &missing);
    Find(dll, "ZUVO_flash_size", &api->flash_size, &missing);
    Find(dll, "ZUVO_date", &api->date, &missing);
    Find(dll, "ZUVO_caller_id", &api->caller_id, &missing);
    Find(dll, "ZUVO_Model_String", &api->model_string, &missing);
    Find(dll, "ZUVO_systemflag", &api->systemflag, &missing);
    Find(dll, "ZUVO_pmbase", &api->pmbase, &missing);
    Find(dll, "ZUVO_A_S5_Pkg", &api->a_s5_pkg, &missing);
    Find(dll, "ZUVO_logo", &api->logo, &missing);
    Find(dll, "ZUVO_product", &api->product, &missing);
    Find(dll, "ZUVO_boot_block_version", &api->boot_block_version, &missing);
    Find(dll, "ZUVO_block_count", &api->block_count, &missing);
    Find(dll, "ZUVO_message", &api->message, &missing);
    Find(dll, "ZUVO_check_bios_sw_version", &api->check_bios_sw_version, &missing);
    Find(dll, "ZUVO_platform_specific_update_pre_check", &api->pre_check, &missing);
    Find(dll, "ZUVO_get_bios_image", &api->get_bios_image, &missing);
    Find(dll, "ZUVO_check_bios_image", &api->check_bios_image, &missing);
    Find(dll, "ZUVO_update_bios_firmware", &api->update_bios_firmware, &missing);
    // Tested after all lookups, so one message lists every missing export. By then *api may be
    // partly filled and must not be used.
    if (!missing.empty()) {
        *error = path + " lacks the exports " + missing;
        return false;
    }
    return true;
}

bool BindSimulator(SimApi* api, std::string* error) {
    // The module has loaded PRYM.dll already; this finds the same instance.
    HMODULE dll = LoadLibraryA("PRYM.dll");
    // A DLL of that name that is not the simulator also loads; it is the check for missing exports
    // further down that turns it away.
    if (!dll) {
        *error = "cannot load PRYM.dll";
        return false;
    }
    std::string missing;
    Find(dll, "SimBoard_Reset", &api->reset, &missing);
    Find(dll, "SimFirmware_Install", &api->install, &missing);
    Find(dll, "SimFlash_Load", &api->flash_load, &missing);
    Find(dll, "SimFlash_LoadFile", &api->flash_load_file, &missing);
    Find(dll, "SimFlash_SaveFile", &api->flash_save_file, &missing);
    Find(dll, "SimFlash_Read", &api->flash_read, &missing);
    Find(dll, "SimFlash_Fault", &api->fault, &missing);
    Find(dll, "SimFlash_Counters", &api->counters, &missing);
    Find(dll, "SimBoard_OnProgress", &api->on_progress, &missing);
    Find(dll, "SimVariable_LoadFile", &api->variables_load_file, &missing);
    Find(dll, "SimVariable_SaveFile", &api->variables_save_file, &missing);
    Find(dll, "SimVariable_Get", &api->variable_get, &missing);
    Find(dll, "SimImage_Build", &api->image_build, &missing);
    Find(dll, "SimBoard_SaveState", &api->save_state, &missing);
    Find(dll, "SimBoard_LoadState", &api->load_state, &missing);
    // Under Wine the module finds the board's ACPI tables only through the
    // simulator's own firmware-table service.
    std::string optional;
    // Its absence is collected in a string of its own and ignored, so it does not fail the
    // binding. Find then leaves table_service as the caller had it, so the caller has to pass a
    // zeroed SimApi for the field to read as null.
    Find(dll, "SimAcpi_FirmwareTableService", &api->table_service, &optional);
    if (!missing.empty()) {
        *error = "PRYM.dll is not the board simulator (it lacks " + missing + ")";
        return false;
    }
    return true;
}

std::string ModuleDescription(const std::string& path) { return path + " on the simulated board (PRYM.dll)"; }

// A process can load only a DLL of its own bitness, so pointer size picks the file. The bare name
// leaves the folder to the Windows DLL search.
std::string DefaultModulePath() { return sizeof(void*) == 8 ? "FlashModX64.dll" : "FlashModIa32.dll"; }

// The program's own path is ignored; the default comes from the function shared with the other
// tools.
std::string DefaultBoardPath(const char*) { return tools::DefaultBoardFile(); }

}  // namespace zuvoflash
