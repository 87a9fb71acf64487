// The host's records as every registered item takes them: which item, info,
// read or write, Value, Operation with defined and undefined bits, BufferSize,
// a null buffer or one with any contents (internal-voltage tables and write
// lists, fan source lists, temperature pairs, PMIC presence, switch
// requests), and a sequence of such calls on one loaded plug-in.
//
// Input: the board variant byte, then calls (plugin_fuzz.h) until the input
// ends, at most 32.
#include "plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const catalogue::Load l = fuzz::LoadOn(fuzz::BoardVariant(in.u8()));
    fuzz::CheckLoad(l);
    for (int k = 0; k < 32 && !in.empty(); ++k) fuzz::CheckedCall(fuzz::DecodeCall(in, uint32_t(l.infos.size())));
    // Items are built at load; no call carves anything more out of the arena.
    FUZZ_CHECK(ArenaUsed() == l.arena_used);
    catalogue::Unload();
    return 0;
}
