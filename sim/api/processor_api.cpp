// Processor set-up and inspection exports of the simulated PRYM.dll.
#include "sim/processor_api.h"

#include <string>

#include "devices/processor.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"

using sim::board;

namespace {

// Null variants are passed on as an empty string, so callers may leave them out.
bool Parse(const char* variants, sim::ProcessorConfig* config) {
    return sim::ParseProcessorVariants(variants ? variants : "", config);
}

}  // namespace

// The variants are parsed before anything is installed, so a rejected string leaves the board as
// it was. This installs the whole default firmware with that processor; SimProcessor_Install sets
// up the processor alone.
SIM_API int SIM_CPU_CDECL SimProcessor_InstallBoard(const char* variants) {
    sim::DefaultFirmwareConfig config;
    if (!Parse(variants, &config.processor)) return 0;
    sim::InstallDefaultFirmware(board(), config);
    return 1;
}

SIM_API int SIM_CPU_CDECL SimProcessor_Install(const char* variants) {
    sim::ProcessorConfig config;
    if (!Parse(variants, &config)) return 0;
    sim::InstallProcessor(board(), config);
    return 1;
}

// Needs an installed processor, although the value comes from the board's own register table.
SIM_API int SIM_CPU_CDECL SimProcessor_ReadMsr(uint32_t index, uint64_t* out) {
    if (!sim::FindProcessor(board()) || !out) return 0;
    *out = board().msrs[index];
    return 1;
}

// Writes straight into the board's table, with no check for a processor.
SIM_API void SIM_CPU_CDECL SimProcessor_WriteMsr(uint32_t index, uint64_t value) { board().msrs[index] = value; }

// A word of 0 is also the answer for a missing processor or a domain outside 0 to kOcDomains - 1.
SIM_API uint32_t SIM_CPU_CDECL SimProcessor_VfWord(uint32_t domain) {
    sim::Processor* cpu = sim::FindProcessor(board());
    return cpu && domain < uint32_t(sim::kOcDomains) ? cpu->vf_word[domain] : 0;
}

// Ignored without notice in the cases where SimProcessor_VfWord answers 0 for lack of a word.
SIM_API void SIM_CPU_CDECL SimProcessor_SetVfWord(uint32_t domain, uint32_t word) {
    sim::Processor* cpu = sim::FindProcessor(board());
    if (cpu && domain < uint32_t(sim::kOcDomains)) cpu->vf_word[domain] = word;
}

SIM_API uint32_t SIM_CPU_CDECL SimProcessor_FivrWord(void) {
    sim::Processor* cpu = sim::FindProcessor(board());
    return cpu ? cpu->fivr_word : 0;
}

SIM_API uint32_t SIM_CPU_CDECL SimProcessor_RequestCount(void) {
    sim::Processor* cpu = sim::FindProcessor(board());
    return cpu ? uint32_t(cpu->requests.size()) : 0;
}

// i runs from 0 to SimProcessor_RequestCount() - 1. Either output may be null, and both stay
// untouched when the result is 0.
SIM_API int SIM_CPU_CDECL SimProcessor_Request(uint32_t i, uint32_t* iface, uint32_t* data) {
    sim::Processor* cpu = sim::FindProcessor(board());
    if (!cpu || i >= cpu->requests.size()) return 0;
    if (iface) *iface = cpu->requests[i].iface;
    if (data) *data = cpu->requests[i].data;
    return 1;
}
